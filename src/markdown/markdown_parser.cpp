/*
 * Builds a cmark-gfm tree with footnotes on and the table, strikethrough, tasklist and math
 * extensions attached. The extension objects are looked up once, through a function-local static,
 * and shared by every parse. Feeding runs unlocked. Finishing, where inlines are parsed, runs
 * under one process-wide mutex, after this thread's math scanner memo is cleared.
 */
#include "markdown/markdown_parser.h"

#include <mutex>

#include <cmark-gfm-core-extensions.h>

#include "markdown/math_syntax.h"

namespace pelmor::markdown {
namespace {

struct Extensions {
  cmark_syntax_extension* table = nullptr;
  cmark_syntax_extension* strikethrough = nullptr;
  cmark_syntax_extension* tasklist = nullptr;
  cmark_syntax_extension* math = nullptr;
};

const Extensions& extensions() {
  static const Extensions ext = [] {
    // The core extensions must be registered before they can be found by name.
    cmark_gfm_core_extensions_ensure_registered();
    Extensions e;
    e.table = cmark_find_syntax_extension("table");
    e.strikethrough = cmark_find_syntax_extension("strikethrough");
    e.tasklist = cmark_find_syntax_extension("tasklist");
    e.math = math_syntax_extension();
    return e;
  }();
  return ext;
}

// cmark-gfm switches the inline special characters of extensions on and off in one global
// table while it parses inlines, so two threads finishing at once would lose "~", "|" and "$".
std::mutex& inline_pass_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

MarkdownTree parse_markdown_tree(std::string_view text) {
  const Extensions& ext = extensions();
  cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, cmark_get_default_mem_allocator());
  for (cmark_syntax_extension* e : {ext.table, ext.strikethrough, ext.tasklist, ext.math}) {
    // An extension that wasn't found is skipped instead of being attached as null.
    if (e) cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* root;
  {
    std::lock_guard<std::mutex> lock(inline_pass_mutex());
    // The math memo is keyed by parser and node pointers, which a new parse can reuse. Stale state
    // could then make math be skipped.
    reset_math_scanner();
    root = cmark_parser_finish(parser);
  }
  cmark_parser_free(parser);
  return MarkdownTree(root);
}

cmark_syntax_extension* tasklist_extension() { return extensions().tasklist; }

}  // namespace pelmor::markdown
