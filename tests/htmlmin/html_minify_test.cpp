/*
 * Checks the HTML minifier case by case, with each input mapping to one exact output. The cases
 * cover dropped comments, omitted optional end tags and the contexts that keep them, whitespace
 * collapsing, raw elements left as they are, style minifying, attribute quoting and SVG rules.
 * Further tests cover the options that keep comments and end tags, truncated markup, and the CSS
 * minifier with its declaration-list mode.
 */
#include "htmlmin/html_minify.h"

#include <gtest/gtest.h>

#include "htmlmin/css_minify.h"

namespace htmlmin {
namespace {

// One table row shared by the HTML and CSS tests: a label for failure messages, the input and the
// exact expected output.
struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

// Several rows depend on context. </p> is dropped when a block or another <p> follows, yet kept
// before text, before an inline start or inside <a>. A table closes an open p only when a doctype
// is present, so the same markup keeps its </p> without one.
TEST(HtmlMinify, Forms) {
  // Attribute values lose their quotes unless they hold a space or a quote, and an empty value
  // becomes a bare name. A value containing double quotes keeps its single quotes. Style
  // attributes are minified only when their only entity is &quot;, which then forces single
  // quotes.
  const Case cases[] = {
      {"comment removed", "<p>a<!-- note -->b</p>", "<p>ab"},
      {"bang and pi removed", "<div><!ELEMENT x><?php echo 1 ?>x</div>", "<div>x</div>"},
      {"doctype kept with its space", "<!DOCTYPE html><html><head></head><body></body></html>", "<!DOCTYPE html><html><head><body>"},
      {"html and head keep opening tags", "<html lang=en>\n<head>\n<title>T</title>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n",
       "<html lang=en><head><title>T</title><body><p>x"},
      {"list items", "<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>", "<ul><li>one<li>two</ul>"},
      {"table cells", "<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody><tr><td>1</td><td>2</td></tr></tbody>\n</table>",
       "<table><thead><tr><th>a<th>b<tbody><tr><td>1<td>2</table>"},
      {"p before block closes", "<div><p>one</p><p>two</p><section>s</section></div>", "<div><p>one<p>two<section>s</section></div>"},
      {"p kept before text and inside a", "<div><p>one</p>tail</div><a href=x><p>in</p></a>", "<div><p>one</p>tail</div><a href=x><p>in</p></a>"},
      {"p kept before inline start", "<p>x</p><span>y</span>", "<p>x</p><span>y</span>"},
      {"stray p end after a block closed it", "<div><p>a <div>b</div> c</p><p>d</p></div>",
       "<div><p>a<div>b</div>c</p><p>d</div>"},
      {"stray p end at the parent end", "<div><p>a<figure>f</figure>b</p></div>", "<div><p>a<figure>f</figure>b</p></div>"},
      {"text in the head keeps its trailing space", "<head><title>t</title>\nx\n</head>\n<body>\n<a>y</a></body>",
       "<head><title>t</title>x <body><a>y</a>"},
      {"quirks mode table stays inside p", "<p>a</p><table><tr><td>b</td></tr></table>", "<p>a</p><table><tr><td>b</table>"},
      {"doctype table closes p", "<!DOCTYPE html><p>a</p><table><tr><td>b</td></tr></table>", "<!DOCTYPE html><p>a<table><tr><td>b</table>"},
      {"white space re-opens an implicitly closed link",
       "<div><h3><a name=x>T</h3><p>R</p>\n<div>d</div></div>", "<div><h3><a name=x>T</h3><p>R</p> <div>d</div></div>"},
      {"closed cells end their formatting scope",
       "<div><a name=x>T<table><tr><td><b>c</tr></table></a>\n<hr></div>", "<div><a name=x>T<table><tr><td><b>c</tr></table></a><hr></div>"},
      {"p inside a button is not closed by a block", "<p><button><div>x</div></button></p><p>y</p>",
       "<p><button><div>x</div></button><p>y"},
      {"definition lists", "<dl><dt>t</dt><dd>d</dd><dt>u</dt></dl>", "<dl><dt>t<dd>d<dt>u</dt></dl>"},
      {"select options", "<select><option>a</option><option>b</option></select>", "<select><option>a<option>b</select>"},
      {"inline spaces kept once", "<p>Hello   <b>big</b>   <i>world</i> !</p>", "<p>Hello <b>big</b> <i>world</i> !"},
      {"spaces inside inline start", "<p><em> a </em>b</p>", "<p><em> a </em>b"},
      {"pre untouched", "<pre>\n  two  spaces\n</pre>", "<pre>\n  two  spaces\n</pre>"},
      {"textarea untouched", "<textarea>  a\n  b </textarea>", "<textarea>  a\n  b </textarea>"},
      {"script untouched", "<script>\n  if (a < b) { x = \"  \"; }\n</script>", "<script>\n  if (a < b) { x = \"  \"; }\n</script>"},
      {"script with comment text", "<script>var s = '<!-- not a comment -->';</script>", "<script>var s = '<!-- not a comment -->';</script>"},
      {"style minified", "<style>\n  a > b { color : red ; }\n  /* c */\n  .x , .y { margin: 0 auto; }\n</style>",
       "<style>a>b{color:red}.x,.y{margin:0 auto}</style>"},
      {"style of another type", "<style type=text/less>  a { b: c }  </style>", "<style type=text/less>  a { b: c }  </style>"},
      {"style attribute", "<p style=\"color : red ; margin : 0 ;\">x</p>", "<p style=color:red;margin:0>x"},
      {"style attribute with entity", "<p style=\"font-family: &quot;A B&quot;;\">x</p>", "<p style='font-family:\"A B\"'>x"},
      {"style attribute with other entity", "<p style=\"content: '&hellip;' ;\">x</p>", "<p style=\"content: '&hellip;' ;\">x"},
      {"attribute quoting", "<a href=\"/a b\" title='say \"hi\"' data-x=\"\" class=\"c\">l</a>",
       "<a href=\"/a b\" title='say \"hi\"' data-x class=c>l</a>"},
      {"void elements lose the slash", "<p>a<br/>b<img src=\"x.png\" /></p>", "<p>a<br>b<img src=x.png>"},
      {"svg keeps self closing and quotes", "<svg viewBox=\"0 0 10 10\"><path d=\"M0 0\"/><circle r=\"1\"/></svg>",
       "<svg viewBox=\"0 0 10 10\"><path d=\"M0 0\"/><circle r=\"1\"/></svg>"},
      {"svg style is not raw", "<svg><style>a{b:c}</style></svg>", "<svg><style>a{b:c}</style></svg>"},
      {"cdata in svg kept", "<svg><text><![CDATA[x < y]]></text></svg>", "<svg><text><![CDATA[x < y]]></text></svg>"},
      {"cdata in html dropped", "<p>a<![CDATA[x]]>b</p>", "<p>ab"},
      {"text between comments", "<p>a <!-- c --> b</p>", "<p>a b"},
      {"end of document", "  <p>x</p>  ", "<p>x"},
      {"custom element parent keeps p", "<my-el><p>x</p></my-el>", "<my-el><p>x</p></my-el>"},
      {"bogus end tag", "<p>a</>b</p>", "<p>ab"},
      {"uppercase tags", "<DIV CLASS=\"a\"><P>x</P></DIV>", "<DIV CLASS=a><P>x</DIV>"},
      {"lt in text stays", "<p>1 < 2 &amp; 3</p>", "<p>1 < 2 &amp; 3"},
      {"title kept", "<title>  A  title </title>", "<title>  A  title </title>"},
  };
  // Each input is minified with default options and compared whole, so any extra or missing byte
  // fails its row.
  for (const auto& c : cases) EXPECT_EQ(minify_html(c.input), c.expected) << c.name;
}

TEST(HtmlMinify, KeepsEverythingOnRequest) {
  // Both options turn off removals that the Forms table shows, so the comment and the </li>
  // survive.
  Options o;
  o.keep_comments = true;
  o.keep_closing_tags = true;
  EXPECT_EQ(minify_html("<ul><li>a<!-- c --></li></ul>", o), "<ul><li>a<!-- c --></li></ul>");
}

TEST(HtmlMinify, NeverCrashesOnTruncatedMarkup) {
  // Each input stops partway through a tag, comment, declaration, raw element, attribute or
  // entity.
  const char* inputs[] = {"<", "<a", "<a href=\"x", "<!--", "<!-", "<!doctype", "<script>x", "</", "<p style='a", "<svg><", "&"};
  for (const char* in : inputs) {
    std::string out = minify_html(in);
    // The bound allows only a couple of bytes beyond the input and does not prescribe the exact
    // output.
    EXPECT_LE(out.size(), std::string(in).size() + 2) << in;
  }
}

TEST(CssMinify, Forms) {
  // Whitespace is dropped around punctuation except where it changes meaning: before a
  // pseudo-class, around operators in calc(), and inside strings and url().
  const Case cases[] = {
      {"whitespace and comments", "a  b ,\n c { color : red ; /* x */ }", "a b,c{color:red}"},
      {"descendant before pseudo kept", "a :hover { x: y }", "a :hover{x:y}"},
      {"calc keeps operator spaces", "a { width: calc( 100% - 2px ) }", "a{width:calc(100% - 2px)}"},
      {"strings kept", "a::before { content: \"  ;  }  \" }", "a::before{content:\"  ;  }  \"}"},
      {"url kept", "a { background: url( a b.png ) }", "a{background:url( a b.png )}"},
      {"important", "a { color: red !important; }", "a{color:red!important}"},
      {"at rules", "@media (max-width: 600px) { a { b: c; } }", "@media (max-width:600px){a{b:c}}"},
      {"escapes", "a\\:b { c: d }", "a\\:b{c:d}"},
  };
  for (const auto& c : cases) EXPECT_EQ(minify_css(c.input), c.expected) << c.name;
  // With true, the input is a bare declaration list, as in a style attribute, and the trailing
  // semicolon is dropped.
  EXPECT_EQ(minify_css(" color : red ; margin : 0 ; ", true), "color:red;margin:0");
}

}  // namespace
}  // namespace htmlmin
