// Parsing Markdown into cmark-gfm's tree with exactly our extensions: tables, strikethrough, task
// lists, footnotes and math. Used by the HTML writer; nothing else touches cmark directly.
#pragma once

#include <memory>
#include <string_view>

#include <cmark-gfm.h>

namespace pelmor::markdown {

struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using MarkdownTree = std::unique_ptr<cmark_node, NodeFree>;

// The document tree of `text`; never null, never fails. Safe to call from several threads.
MarkdownTree parse_markdown_tree(std::string_view text);

// The extension objects the writer recognises nodes by.
cmark_syntax_extension* tasklist_extension();

}  // namespace pelmor::markdown
