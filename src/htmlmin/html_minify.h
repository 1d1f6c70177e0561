// Our HTML minifier for built pages: comments, bangs and processing instructions go, optional
// closing tags are omitted where the HTML standard allows it, white space is collapsed where it
// cannot render, and CSS in style elements and attributes is minified. Scripts, preformatted
// text and everything the parser would read differently stay as written.
#pragma once

#include <string>
#include <string_view>

namespace htmlmin {

struct Options {
  bool keep_html_and_head_opening_tags = true;
  bool minify_css = true;
  bool remove_bangs = true;
  bool remove_processing_instructions = true;
  bool keep_comments = false;
  bool keep_closing_tags = false;
};

// The minified document. Never fails: malformed markup is passed through as the parser
// would see it, and bytes that are not UTF-8 are copied unchanged.
std::string minify_html(std::string_view html, const Options& options = {});

}  // namespace htmlmin
