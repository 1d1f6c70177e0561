/*
 * Renders Markdown as HTML plus a list of heading entries for a table of contents. The text is
 * first repaired so that bad UTF-8 and NUL bytes become U+FFFD, then parsed with cmark-gfm. A
 * Writer walks every top-level block's enter and exit events and appends HTML. Headings are
 * buffered so their id can be derived from their plain text before the tag is written. Footnote
 * definitions are put back at their source position and numbered by first use, with labels read
 * back from the source lines by node position.
 */
#include "markdown/html_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <cmark-gfm-core-extensions.h>

#include "content/slug.h"
#include "core/utf8.h"
#include "markdown/code_block.h"
#include "markdown/html_escape.h"
#include "markdown/markdown_parser.h"
#include "markdown/math_syntax.h"

// Node types of the table and strikethrough extensions, exported by libcmark-gfm-extensions.
extern "C" {
// These are link-time values, not constants, so they are compared in render_extension_node instead
// of serving as case labels.
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace pelmor::markdown {
namespace {

// A null literal or string reads as an empty view, so callers can append or compare without
// checking.
std::string_view literal_of(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view();
}

std::string_view string_or_empty(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Byte offsets of line starts, split as the parser splits lines (LF, CR LF or a lone CR), so that
// node positions lead back to the source text.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
        starts_.push_back(i + 1);
      }
    }
  }
  // Line `line` (1-based) without its line ending; empty past the end.
  std::string_view line(int line) const {
    if (line < 1 || static_cast<std::size_t>(line) > starts_.size()) return {};
    std::size_t start = starts_[line - 1];
    std::size_t end = static_cast<std::size_t>(line) < starts_.size() ? starts_[line] : text_.size();
    while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
    return text_.substr(start, end - start);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// Footnote labels, by position: `[^label]` at a reference's span, and for a definition the last
// `[^label]:` before its content on its first line.
std::optional<std::string_view> reference_label(const LineIndex& lines, cmark_node* ref) {
  // Only single-line spans are read. Columns are 1-based and inclusive, so columns 5 to 8 of "see
  // [^a]" give the span "[^a]" and the label "a".
  int line = cmark_node_get_start_line(ref);
  if (line != cmark_node_get_end_line(ref)) return std::nullopt;
  std::string_view text = lines.line(line);
  int first = cmark_node_get_start_column(ref), last = cmark_node_get_end_column(ref);
  if (first < 1 || last < first + 2 || static_cast<std::size_t>(last) > text.size()) return std::nullopt;
  std::string_view span = text.substr(first - 1, last - first + 1);
  if (span.substr(0, 2) != "[^" || span.back() != ']') return std::nullopt;
  return span.substr(2, span.size() - 3);
}

std::optional<std::string_view> definition_label(const LineIndex& lines, cmark_node* def) {
  std::string_view text = lines.line(cmark_node_get_start_line(def));
  // The column is clamped to 1 so that `column - 1` cannot wrap. For "[^note]: text" with content
  // at column 10, the prefix is "[^note]: ", with "]:" at 6 and "[^" at 0, so the label is "note".
  std::size_t column = static_cast<std::size_t>(std::max(cmark_node_get_start_column(def), 1));
  std::string_view prefix = text.substr(0, std::min(column - 1, text.size()));
  std::size_t close = prefix.rfind("]:");
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t open = prefix.rfind("[^", close);
  if (open == std::string_view::npos) return std::nullopt;
  return prefix.substr(open + 2, close - open - 2);
}

// Equal positions compare false both ways, so ties keep their original order under the stable sort
// and the merge.
bool is_before(cmark_node* a, cmark_node* b) {
  int la = cmark_node_get_start_line(a), lb = cmark_node_get_start_line(b);
  if (la != lb) return la < lb;
  return cmark_node_get_start_column(a) < cmark_node_get_start_column(b);
}

// Renders one parsed document. run() feeds every event to render_node, which appends through cur_
// and keeps per-document state for headings, images, task items, tables and footnotes.
class Writer {
 public:
  Writer(std::string_view source, const EventOptions& options)
      : lines_(source), options_(options) {
    out_.reserve(source.size() + source.size() / 4 + 64);
  }

  EventsResult run(cmark_node* document) {
    for (cmark_node* block : blocks_in_source_order(document)) render_tree(block);
    return {std::move(out_), std::move(toc_)};
  }

 private:
  // One entry per definition, in the parser's order, which is the order that reference literals
  // index.
  struct Footnote {
    cmark_node* definition = nullptr;
    std::string label;
    std::uint32_t number = 0;  // 0 until its name first occurs
  };

  // The parser moves referenced footnote definitions to the end of the document; they go back
  // where they stood, among the top-level blocks by source position.
  std::vector<cmark_node*> blocks_in_source_order(cmark_node* document) {
    std::vector<cmark_node*> blocks;
    std::vector<cmark_node*> definitions;
    for (cmark_node* n = cmark_node_first_child(document); n; n = cmark_node_next(n)) {
      if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) {
        definitions.push_back(n);
      } else {
        blocks.push_back(n);
      }
    }
    // Filled in the parser's order before any sorting, because footnote_for_reference indexes it
    // that way. Reserving first and never growing it later keeps the returned Footnote pointers
    // valid.
    footnotes_.reserve(definitions.size());
    for (cmark_node* def : definitions) {
      auto label = definition_label(lines_, def);
      footnote_index_.emplace(def, footnotes_.size());
      footnotes_.push_back({def, label ? std::string(*label) : std::string(), 0});
    }
    if (definitions.empty()) return blocks;
    // std::merge needs both ranges ordered by is_before. The other blocks are taken as already in
    // source order, and on equal positions the block comes first.
    std::stable_sort(definitions.begin(), definitions.end(), is_before);
    std::vector<cmark_node*> merged;
    merged.reserve(blocks.size() + definitions.size());
    std::merge(blocks.begin(), blocks.end(), definitions.begin(), definitions.end(),
               std::back_inserter(merged), is_before);
    return merged;
  }

  Footnote* footnote_for_definition(cmark_node* def) {
    auto it = footnote_index_.find(def);
    return it == footnote_index_.end() ? nullptr : &footnotes_[it->second];
  }

  // A reference's literal is the parser's index of its definition among the moved ones.
  Footnote* footnote_for_reference(cmark_node* ref) {
    // The literal must be all digits and name an existing entry. "2" gives footnotes_[1]; "0", "",
    // "2x" or an index past the end give null.
    std::string_view ix = literal_of(ref);
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(ix.data(), ix.data() + ix.size(), index);
    if (ec != std::errc() || end != ix.data() + ix.size() || index < 1 || index > footnotes_.size()) {
      return nullptr;
    }
    return &footnotes_[index - 1];
  }

  std::uint32_t number_of(Footnote& f) {
    // Numbers are given on first use, by a reference or a definition, so if the first reference
    // names the second definition, that definition becomes 1.
    if (f.number == 0) f.number = ++last_footnote_number_;
    return f.number;
  }

  // Leaf nodes such as text and code blocks come only as enter events, which is why their cases
  // ignore `entering`.
  void render_tree(cmark_node* root) {
    cmark_iter* iter = cmark_iter_new(root);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      render_node(cmark_iter_get_node(iter), ev == CMARK_EVENT_ENTER);
    }
    cmark_iter_free(iter);
  }

  // Starts the next block on a fresh line, never adding a blank line or a leading line feed.
  void cr() {
    if (!cur_->empty() && cur_->back() != '\n') cur_->push_back('\n');
  }

  // Collects the heading's plain text, which later yields its slug and its contents entry; outside
  // a heading nothing is kept.
  void add_plain(std::string_view text) {
    if (in_heading_) heading_text_.append(text);
  }

  void render_node(cmark_node* node, bool entering) {
    cmark_node_type type = cmark_node_get_type(node);
    // While an image is open, every descendant goes to render_alt_text. Only the image's own exit
    // clears alt_of_ and reaches the IMAGE case, which closes the attribute.
    if (alt_of_ != nullptr) {
      if (node != alt_of_) {
        render_alt_text(node, type);
        return;
      }
      alt_of_ = nullptr;
    }
    std::string& out = *cur_;
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        break;
      case CMARK_NODE_BLOCK_QUOTE:
        cr();
        out.append(entering ? "<blockquote>\n" : "</blockquote>\n");
        break;
      case CMARK_NODE_LIST:
        if (entering) {
          cr();
          if (cmark_node_get_list_type(node) == CMARK_BULLET_LIST) {
            out.append("<ul>\n");
          } else if (int start = cmark_node_get_list_start(node); start == 1) {
            out.append("<ol>\n");
          } else {
            out.append("<ol start=\"").append(std::to_string(start)).append("\">\n");
          }
        } else {
          out.append(cmark_node_get_list_type(node) == CMARK_BULLET_LIST ? "</ul>\n" : "</ol>\n");
        }
        break;
      case CMARK_NODE_ITEM:
        if (entering) {
          cr();
          out.append("<li>");
          // The marker goes inside the item's first paragraph when there is one, so in loose lists
          // it follows <p>; otherwise it goes straight after <li>.
          if (cmark_node_get_syntax_extension(node) == tasklist_extension()) {
            cmark_node* first = cmark_node_first_child(node);
            if (first && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH) {
              task_paragraph_ = first;
            } else {
              append_task_marker(node);
            }
          }
        } else {
          out.append("</li>\n");
        }
        break;
      case CMARK_NODE_HEADING:
        if (entering) {
          // The heading's inline HTML is buffered through cur_, because the id attribute needs the
          // full plain text first.
          in_heading_ = true;
          heading_level_ = cmark_node_get_heading_level(node);
          heading_text_.clear();
          heading_html_.clear();
          cur_ = &heading_html_;
        } else {
          finish_heading();
        }
        break;
      case CMARK_NODE_CODE_BLOCK:
        render_code_block(node);
        break;
      case CMARK_NODE_HTML_BLOCK:
        cr();
        out.append(literal_of(node));
        cr();
        break;
      case CMARK_NODE_CUSTOM_BLOCK:
        if (entering) cr();
        out.append(string_or_empty(entering ? cmark_node_get_on_enter(node) : cmark_node_get_on_exit(node)));
        if (!entering) cr();
        break;
      case CMARK_NODE_THEMATIC_BREAK:
        cr();
        out.append("<hr />\n");
        break;
      case CMARK_NODE_PARAGRAPH:
        render_paragraph(node, entering);
        break;
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        if (entering) {
          Footnote* f = footnote_for_definition(node);
          cr();
          out.append("<div class=\"footnote-definition\" id=\"");
          append_escaped_html(out, f ? f->label : std::string_view());
          out.append("\"><sup class=\"footnote-definition-label\">");
          // A definition missing from footnote_index_ gets an empty id and the number 0.
          out.append(std::to_string(f ? number_of(*f) : 0));
          out.append("</sup>");
        } else {
          out.append("</div>\n");
        }
        break;
      case CMARK_NODE_TEXT:
        add_plain(literal_of(node));
        append_escaped_html(out, literal_of(node));
        break;
      case CMARK_NODE_SOFTBREAK:
        add_plain(" ");
        out.push_back('\n');
        break;
      case CMARK_NODE_LINEBREAK:
        add_plain(" ");
        out.append("<br />\n");
        break;
      case CMARK_NODE_CODE:
        render_code_span(node);
        break;
      case CMARK_NODE_HTML_INLINE:
        out.append(literal_of(node));
        break;
      case CMARK_NODE_CUSTOM_INLINE:
        out.append(string_or_empty(entering ? cmark_node_get_on_enter(node) : cmark_node_get_on_exit(node)));
        break;
      case CMARK_NODE_EMPH:
        out.append(entering ? "<em>" : "</em>");
        break;
      case CMARK_NODE_STRONG:
        out.append(entering ? "<strong>" : "</strong>");
        break;
      // The URL uses the href escape; append_title uses the HTML escape.
      case CMARK_NODE_LINK:
        if (entering) {
          out.append("<a href=\"");
          append_escaped_href(out, string_or_empty(cmark_node_get_url(node)));
          out.push_back('"');
          append_title(node);
          out.push_back('>');
        } else {
          out.append("</a>");
        }
        break;
      case CMARK_NODE_IMAGE:
        // Entry leaves the alt attribute open for the text nodes; exit closes it and adds the
        // title.
        if (entering) {
          out.append("<img src=\"");
          append_escaped_href(out, string_or_empty(cmark_node_get_url(node)));
          out.append("\" alt=\"");
          alt_of_ = node;
        } else {
          out.push_back('"');
          append_title(node);
          out.append(" />");
        }
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        if (entering) render_footnote_reference(node);
        break;
      default:
        render_extension_node(node, type, entering);
        break;
    }
  }

  // Inside an image only text reaches the output, as the alt attribute.
  void render_alt_text(cmark_node* node, cmark_node_type type) {
    // Text and code are escaped into the attribute, inline HTML is escaped instead of written raw,
    // breaks become a space, and every other event writes nothing.
    switch (type) {
      case CMARK_NODE_TEXT:
        add_plain(literal_of(node));
        append_escaped_html(*cur_, literal_of(node));
        break;
      case CMARK_NODE_CODE:
        // Math spans still appear in the alt text but stay out of the heading's plain text.
        if (math_kind(node) == MathKind::None) add_plain(literal_of(node));
        append_escaped_html(*cur_, literal_of(node));
        break;
      case CMARK_NODE_HTML_INLINE:
        append_escaped_html(*cur_, literal_of(node));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        add_plain(" ");
        cur_->push_back(' ');
        break;
      default:
        break;
    }
  }

  void render_extension_node(cmark_node* node, cmark_node_type type, bool entering) {
    std::string& out = *cur_;
    if (type == CMARK_NODE_TABLE) {
      if (entering) {
        cr();
        out.append("<table>");
        // Kept for this table's cells and dropped on its exit.
        alignments_ = cmark_gfm_extensions_get_table_alignments(node);
        columns_ = cmark_gfm_extensions_get_table_columns(node);
      } else {
        out.append("</tbody></table>\n");
        alignments_ = nullptr;
        columns_ = 0;
      }
    } else if (type == CMARK_NODE_TABLE_ROW) {
      bool header = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
      if (entering) {
        header_row_ = header;
        column_ = 0;
        out.append(header ? "<thead><tr>" : "<tr>");
      } else {
        // The header row opens the tbody that the table's exit closes.
        out.append(header ? "</tr></thead><tbody>\n" : "</tr>\n");
      }
    } else if (type == CMARK_NODE_TABLE_CELL) {
      if (entering) {
        out.append(header_row_ ? "<th" : "<td");
        // A table without alignments, or a cell beyond the column count, gets no style; 'c' gives
        // text-align: center.
        std::uint8_t align = alignments_ && column_ < columns_ ? alignments_[column_] : 0;
        switch (align) {
          case 'l': out.append(" style=\"text-align: left\">"); break;
          case 'c': out.append(" style=\"text-align: center\">"); break;
          case 'r': out.append(" style=\"text-align: right\">"); break;
          default: out.push_back('>'); break;
        }
      } else {
        out.append(header_row_ ? "</th>" : "</td>");
        ++column_;
      }
    } else if (type == CMARK_NODE_STRIKETHROUGH) {
      out.append(entering ? "<del>" : "</del>");
    }
  }

  void render_paragraph(cmark_node* node, bool entering) {
    cmark_node* parent = cmark_node_parent(node);
    cmark_node* grandparent = parent ? cmark_node_parent(parent) : nullptr;
    // A paragraph in an item of a tight list gets no <p> tags, so "- a" becomes "<li>a</li>".
    bool tight = grandparent && cmark_node_get_type(grandparent) == CMARK_NODE_LIST &&
                 cmark_node_get_list_tight(grandparent);
    if (entering) {
      if (!tight) {
        cr();
        cur_->append("<p>");
      }
      // Cleared once it is used, so the marker is written only once, after any <p>.
      if (node == task_paragraph_) {
        task_paragraph_ = nullptr;
        append_task_marker(parent);
      }
    } else if (!tight) {
      cur_->append("</p>\n");
    }
  }

  void append_task_marker(cmark_node* item) {
    cur_->append(cmark_gfm_extensions_get_tasklist_item_checked(item)
                     ? "<input disabled=\"\" type=\"checkbox\" checked=\"\"/>\n"
                     : "<input disabled=\"\" type=\"checkbox\"/>\n");
  }

  void append_title(cmark_node* node) {
    std::string_view title = string_or_empty(cmark_node_get_title(node));
    if (title.empty()) return;
    cur_->append(" title=\"");
    append_escaped_html(*cur_, title);
    cur_->push_back('"');
  }

  void render_code_span(cmark_node* node) {
    std::string& out = *cur_;
    // Math keeps its escaped literal inside a span and stays out of the heading text; other spans
    // are wrapped in <code>.
    if (MathKind kind = math_kind(node); kind != MathKind::None) {
      out.append(kind == MathKind::Display ? "<span class=\"math math-display\">" : "<span class=\"math math-inline\">");
      append_escaped_html(out, literal_of(node));
      out.append("</span>");
      return;
    }
    add_plain(literal_of(node));
    out.append("<code>");
    append_escaped_html(out, literal_of(node));
    out.append("</code>");
  }

  void render_footnote_reference(cmark_node* node) {
    Footnote* f = footnote_for_reference(node);
    auto written = reference_label(lines_, node);
    // The name prefers the label written at the reference, then the definition's label, then an
    // empty string; the number is 0 when no definition matches.
    std::string_view name = written ? *written : f ? std::string_view(f->label) : std::string_view();
    add_plain(name);
    std::string& out = *cur_;
    out.append("<sup class=\"footnote-reference\"><a href=\"#");
    append_escaped_html(out, name);
    out.append("\">");
    out.append(std::to_string(f ? number_of(*f) : 0));
    out.append("</a></sup>");
  }

  void render_code_block(cmark_node* node) {
    cr();
    std::string& out = *cur_;
    std::string_view code = literal_of(node);
    std::string_view token;
    int fence_length = 0, fence_offset = 0;
    char fence_char = 0;
    // Only fenced blocks have an info string. Its first word is the token, so "rust ignore" gives
    // "rust", and indented blocks get no token.
    if (cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char)) {
      std::string_view info = string_or_empty(cmark_node_get_fence_info(node));
      std::size_t start = info.find_first_not_of(" \t\n\r\f\v");
      if (start != std::string_view::npos) {
        std::size_t end = info.find_first_of(" \t\n\r\f\v", start);
        token = info.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      }
    }
    // No token gives the plain block. With highlighting on, an unknown grammar also gives the
    // plain block, without a language class.
    if (token.empty()) {
      append_plain_code_block(out, code);
      return;
    }
    std::optional<std::string> highlighted;
    if (options_.highlight) {
      highlighted = highlight_with_syntax_set(code, token);
      if (!highlighted) {
        append_plain_code_block(out, code);
        return;
      }
    }
    // With highlighting off, a token still yields class="language-rust" around the escaped code.
    out.append("<pre><code class=\"language-");
    append_escaped_html(out, token);
    out.append("\">");
    if (highlighted) {
      out.append(*highlighted);
    } else {
      append_escaped_code(out, code);
    }
    out.append("</code></pre>\n");
  }

  // Runs on the heading's exit. It restores cur_, derives the id from the plain text, falls back
  // to "heading" when the slug is empty, and makes the id unique.
  void finish_heading() {
    in_heading_ = false;
    cur_ = &out_;
    std::string base = to_slug(heading_text_);
    if (base.empty()) base = "heading";
    std::string id = unique_heading_id(seen_ids_, base);
    cr();
    std::string level = std::to_string(heading_level_);
    out_.append("<h").append(level).append(" id=\"").append(id).append("\">");
    out_.append(heading_html_);
    out_.append("</h").append(level).append(">\n");
    // Each heading also becomes a contents entry with its level, its id and its plain text.
    toc_.push_back({static_cast<std::uint32_t>(heading_level_), std::move(id), heading_text_});
  }

  LineIndex lines_;
  EventOptions options_;
  std::string out_;
  // Points at out_, or at heading_html_ between a heading's entry and exit.
  std::string* cur_ = &out_;
  std::vector<TocItem> toc_;
  std::unordered_map<std::string, std::uint32_t> seen_ids_;

  bool in_heading_ = false;
  int heading_level_ = 1;
  std::string heading_text_;
  std::string heading_html_;

  cmark_node* alt_of_ = nullptr;          // the image whose alt text is being written
  cmark_node* task_paragraph_ = nullptr;  // paragraph that opens with a task marker

  std::uint8_t* alignments_ = nullptr;
  std::uint16_t columns_ = 0;
  std::uint16_t column_ = 0;
  bool header_row_ = false;

  std::vector<Footnote> footnotes_;
  std::unordered_map<cmark_node*, std::size_t> footnote_index_;
  std::uint32_t last_footnote_number_ = 0;
};

}  // namespace

// The first use of a base returns it unchanged; each repeat appends the new count, so "intro"
// three times gives "intro", "intro-2" and "intro-3".
std::string unique_heading_id(std::unordered_map<std::string, std::uint32_t>& seen, std::string_view base) {
  std::uint32_t& count = seen[std::string(base)];
  std::uint32_t before = count++;
  if (before == 0) return std::string(base);
  return std::string(base) + "-" + std::to_string(count);
}

EventsResult render_markdown_events(std::string_view text, const EventOptions& options) {
  // Positions must refer to the very bytes the parser reads, so repair bad UTF-8 first.
  // The parser turns NUL into U+FFFD; doing it here keeps the byte positions in step.
  std::string repaired;
  // Valid text without NUL is used as given, with no copy.
  bool has_nul = text.find('\0') != std::string_view::npos;
  if (has_nul || !utf8::is_valid(text)) {
    repaired = utf8::to_lossy(text);
    if (has_nul) {
      std::string no_nul;
      no_nul.reserve(repaired.size() + 8);
      // Each NUL becomes the three bytes of U+FFFD, so "a\0b" grows to 5 bytes.
      for (char c : repaired) {
        if (c == '\0') {
          no_nul.append("\xEF\xBF\xBD");
        } else {
          no_nul.push_back(c);
        }
      }
      repaired = std::move(no_nul);
    }
    // repaired must outlive the Writer, whose LineIndex keeps a view into this text.
    text = repaired;
  }
  // The tree is parsed from the same bytes that LineIndex indexes, so node lines and columns match
  // them.
  MarkdownTree tree = parse_markdown_tree(text);
  Writer writer(text, options);
  return writer.run(tree.get());
}

}  // namespace pelmor::markdown
