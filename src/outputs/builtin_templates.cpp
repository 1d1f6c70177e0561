/*
 * Holds the four built-in output templates as Jinja-style source strings, plus a cleaner that
 * strips characters XML 1.0 forbids from template values. builtin_output_templates hands out the
 * sources by output name. drop_xml_forbidden_chars walks a JSON value and rewrites each string in
 * place, scanning its bytes first so that text with no suspect byte is left untouched.
 */
#include "outputs/builtin_templates.h"

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace pelmor::outputs {
namespace {

// Each entry becomes one url element, and each optional child (lastmod, changefreq, priority,
// images, videos, alternates) is emitted only when its value is truthy. Alternate links prepend
// base_url to each alternate's url, so alternates carry site-relative paths while e.url is used as
// given.
const char* const kSitemap =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\n"
    "        xmlns:xhtml=\"http://www.w3.org/1999/xhtml\"\n"
    "        xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\"\n"
    "        xmlns:video=\"http://www.google.com/schemas/sitemap-video/1.1\">\n"
    "{% for e in entries %}\n"
    "  <url><loc>{{ e.url }}</loc>"
    "{% if e.lastmod %}<lastmod>{{ e.lastmod }}</lastmod>{% endif %}"
    "{% if e.changefreq %}<changefreq>{{ e.changefreq }}</changefreq>{% endif %}"
    "{% if e.priority %}<priority>{{ e.priority }}</priority>{% endif %}"
    "{% if e.images %}{% for img in e.images %}<image:image><image:loc>{{ img.loc }}</image:loc>"
    "{% if img.caption %}<image:caption>{{ img.caption }}</image:caption>{% endif %}"
    "{% if img.title %}<image:title>{{ img.title }}</image:title>{% endif %}</image:image>{% endfor %}{% endif %}"
    "{% if e.videos %}{% for vid in e.videos %}<video:video><video:thumbnail_loc>{{ vid.thumbnail_loc }}</video:thumbnail_loc>"
    "<video:title>{{ vid.title }}</video:title><video:description>{{ vid.description }}</video:description>"
    "{% if vid.content_loc %}<video:content_loc>{{ vid.content_loc }}</video:content_loc>{% endif %}</video:video>"
    "{% endfor %}{% endif %}"
    "{% if e.alternates %}{% for a in e.alternates %}<xhtml:link rel=\"alternate\" hreflang=\"{{ a.hreflang }}\" "
    "href=\"{{ base_url }}{{ a.url }}\"/>{% endfor %}{% endif %}</url>\n"
    "{% endfor %}\n"
    "</urlset>\n";

// The sitemap URL is marked safe, so it is written without escaping.
const char* const kRobots =
    "User-agent: *\n"
    "Allow: /\n"
    "\n"
    "Sitemap: {{ sitemap_url | safe }}\n";

// Content is HTML inside CDATA: raw, but a "]]>" in it must not end the section.
const char* const kRss =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<channel>\n"
    "<title>{{ title }}</title>\n"
    "<link>{{ site_url }}</link>\n"
    "<description>{{ description }}</description>\n"
    "{% for e in entries %}\n"
    "<item>\n"
    "<title>{{ e.title }}</title>\n"
    "<link>{{ e.url }}</link>\n"
    "<guid>{{ e.guid if e.guid else e.id }}</guid>\n"
    "{% if e.author %}<author>{{ e.author }}</author>{% endif %}\n"
    "{% if e.categories %}{% for c in e.categories %}<category>{{ c }}</category>\n"
    "{% endfor %}{% endif %}{% if e.date %}<pubDate>{{ e.date }}</pubDate>{% endif %}\n"
    "{% if e.content %}<content:encoded><![CDATA[{{ e.content | replace(\"]]>\", \"]]]]><![CDATA[>\") | safe }}]]>"
    "</content:encoded>\n"
    "{% endif %}{% if e.enclosure %}<enclosure url=\"{{ e.enclosure.url }}\"{% if e.enclosure.length %} "
    "length=\"{{ e.enclosure.length }}\"{% endif %}{% if e.enclosure.mime_type %} type=\"{{ e.enclosure.mime_type }}\""
    "{% endif %}/>\n"
    "{% endif %}<description>{{ e.summary }}</description>\n"
    "</item>\n"
    "{% endfor %}\n"
    "</channel>\n"
    "</rss>\n";

// Atom <updated> is emitted only when the entry has a date; it then shows updated when that is set
// and falls back to date. The self link points at feed_url.
const char* const kAtom =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
    "<id>{{ site_url }}</id>\n"
    "<title>{{ title }}</title>\n"
    "<link rel=\"self\" href=\"{{ feed_url }}\"/>\n"
    "{% for e in entries %}\n"
    "<entry>\n"
    "<title>{{ e.title }}</title>\n"
    "<link href=\"{{ e.url }}\"/>\n"
    "<id>{{ e.id }}</id>\n"
    "{% if e.author %}<author><name>{{ e.author }}</name></author>\n"
    "{% endif %}{% if e.categories %}{% for c in e.categories %}<category term=\"{{ c }}\"/>\n"
    "{% endfor %}{% endif %}{% if e.published %}<published>{{ e.published }}</published>\n"
    "{% endif %}{% if e.date %}<updated>{{ e.updated if e.updated else e.date }}</updated>{% endif %}\n"
    "{% if e.enclosure %}<link rel=\"enclosure\" href=\"{{ e.enclosure.url }}\"{% if e.enclosure.length %} "
    "length=\"{{ e.enclosure.length }}\"{% endif %}{% if e.enclosure.mime_type %} type=\"{{ e.enclosure.mime_type }}\""
    "{% endif %}/>\n"
    "{% endif %}<summary>{{ e.summary }}</summary>\n"
    "</entry>\n"
    "{% endfor %}\n"
    "</feed>\n";

// This is the Char production of XML 1.0: tab, line feed, carriage return and the listed ranges.
// Surrogates, U+FFFE and U+FFFF fall outside it.
bool xml_allowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The pre-scan looks only for C0 controls other than tab, LF and CR, and for byte 0xEF, which
// leads the UTF-8 encodings of U+F000 to U+FFFF and so of U+FFFE and U+FFFF. Any other string
// returns unchanged without a copy.
void clean_text(std::string& s) {
  bool clean = true;
  for (unsigned char c : s) {
    if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xEF) {
      clean = false;
      break;
    }
  }
  if (clean) return;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = utf8::decode_next(s, i);
    // The original byte range start..i is appended instead of re-encoding the character, so
    // allowed characters stay byte-for-byte as written; for example, "a\x01b" loses only the 0x01.
    if (xml_allowed(c)) out.append(s, start, i - start);
  }
  s = std::move(out);
}

}  // namespace

// The map is a function-local static, built on the first call and shared by every later call.
const std::map<std::string, std::string>& builtin_output_templates() {
  static const std::map<std::string, std::string> templates = {
      {"sitemap.xml", kSitemap}, {"robots.txt", kRobots}, {"rss.xml", kRss}, {"atom.xml", kAtom}};
  return templates;
}

// Strings are cleaned in place, and arrays and objects recurse into their elements. For objects
// only the values recurse, so keys stay as written. Numbers, booleans and null are left alone.
void drop_xml_forbidden_chars(nlohmann::json& value) {
  if (value.is_string()) {
    clean_text(value.get_ref<std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) drop_xml_forbidden_chars(item);
  }
}

}  // namespace pelmor::outputs
