/*
 * Writes the starter site for init. The file contents are compile-time string constants, and
 * scaffold_files turns them into an ordered list of relative paths and texts. create_site_scaffold
 * checks the theme name and the target, creates the folders, writes every file through
 * write_file_with_context and then prints the created paths as a tree. Writing uses POSIX calls
 * that do not create parent folders, so the folders are made before each batch of files. The list
 * order is relied on: the first 18 entries are the site files, and any entries after them belong
 * to the theme.
 */
#include "site/scaffold.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/cli_console.h"
#include "core/path_tree.h"
#include "core/paths.h"
#include "kdl/quote.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

// Written by theme_kdl into the engine-version field of a generated theme.kdl.
constexpr std::string_view kEngineVersion = "0.1";

constexpr std::string_view kSiteKdl = R"kdl(title "My Pelmor Site"
base_url "https://example.com"
default_language "en"
output_dir "public"

taxonomies {
    taxonomy name="tags"
}

languages {
    language code="fr"
}

// Per-plugin configuration overrides: each block overrides the `config {}` defaults of that
// plugin's manifest (site wins). Plugins read the merged values through the host function
// for plugin configuration.
// plugins {
//     plugin "my-plugin" {
//         key "value"
//     }
// }

// Deployment targets, published from output_dir/ by `pelmor deploy <name>`.
// Built-in providers: `git` (push to a branch) and `ssh-rsync` (rsync over SSH).
// See docs/deploy.md.
// deploy {
//     target "gh-pages" {
//         provider "git"
//         repo "git@example.com:you/mysite.git"
//         branch "gh-pages"
//     }
//     target "prod" {
//         provider "ssh-rsync"
//         host "deploy@example.com"
//         path "/var/www/mysite"
//         delete #true
//         port 22
//         exclude "drafts/**"
//     }
// }
)kdl";

// Front matter sits between the +++ lines and Markdown follows. The .fr.md files beside these give
// the home page and the blog section French versions, matching the fr entry in the languages block
// of kSiteKdl.
constexpr std::string_view kHomeEn = "+++\ntitle = \"Home\"\n+++\n# Welcome\n\nA site built with **Pelmor SSG**.\n";
constexpr std::string_view kHomeFr =
    "+++\ntitle = \"Accueil\"\n+++\n# Bienvenue\n\nUn site construit avec **Pelmor SSG**.\n";
// With paginate_by = 1 and two English posts, the English blog listing splits into two pages, so
// the paginator block of kIndexHtml has something to show. The French section sets no page size.
constexpr std::string_view kBlogEn = "+++\ntitle = \"Blog\"\npaginate_by = 1\n+++\n# Blog\n\nPosts:\n";
constexpr std::string_view kBlogFr = "+++\ntitle = \"Blog\"\n+++\n# Blog\n\nArticles :\n";

// The English sample post carries a date, tags, nested headings, a fenced code block and a table.
// These give the page template's date and tag markup content to show, and they exercise the code
// colours of kHighlightCss and the table rules under .post-body in kMainScss.
constexpr std::string_view kHelloEn = R"md(+++
title = "Hello World"
date = "2026-06-19"
tags = ["hello", "intro"]
+++
# Hello World

My **first** post.

<!-- more -->

## Getting Started

### Installation

Install with cargo:

```rust
fn main() {
    let greeting = "Hello, Pelmor!";
    println!("{}", greeting);
}
```

### A Table

| a | b |
|---|---|
| 1 | 2 |
)md";

// French counterpart of kHelloEn under the same file stem with a .fr.md suffix, with a tag of its
// own and a shorter body.
constexpr std::string_view kHelloFr =
    "+++\ntitle = \"Bonjour le monde\"\ndate = \"2026-06-19\"\ntags = [\"bonjour\"]\n+++\n# Bonjour le monde\n\n"
    "Mon **premier** article.\n";
// Dated one day before kHelloEn and tagged hello, it gives the English blog a second post to page
// through and the hello tag a second page.
constexpr std::string_view kSecondEn =
    "+++\ntitle = \"Second Post\"\ndate = \"2026-06-18\"\ntags = [\"hello\"]\n+++\n# Second Post\n\n"
    "A short second post to demonstrate pagination.\n";

// The layout every site template extends. The lang attribute comes from the page, else the
// section, else the default language. Setting params.dark to on or off writes a data-theme
// attribute that the dark and light rules of kTokensScss select on; any other value leaves the
// choice to the colour-scheme media query. The template renders seo_head, head_inject and
// body_inject, the three names base_html_marker_warnings searches for during loading, so a new
// site raises none of those warnings.
constexpr std::string_view kBaseHtml = R"html(<!DOCTYPE html>
<html lang="{% if page %}{{ page.lang }}{% elif section %}{{ section.lang }}{% else %}{{ config.default_language }}{% endif %}"{% if config.params.dark == "on" %} data-theme="dark"{% elif config.params.dark == "off" %} data-theme="light"{% endif %}>
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>{% block title %}{{ config.title }}{% endblock %}</title>
  <link rel="stylesheet" href="/main.css">
  <link rel="stylesheet" href="/highlight.css">
  {# These tokens come after main.css so they override the Sass defaults; every one has a fallback. #}
  <style>
    :root {
      --accent: {{ config.params.accent | default("#3a6ea5") }};
      --font-scale: {{ config.params.font_scale | default("1.0") }};
      --content-width: {% if config.params.width == "wide" %}60rem{% else %}42rem{% endif %};
    }
  </style>
  {% if config.base_url %}
  {% if page %}
  <link rel="alternate" hreflang="{{ page.lang }}" href="{{ (config.base_url ~ page.url) | safe }}">
  {% for t in page.translations %}
  <link rel="alternate" hreflang="{{ t.lang }}" href="{{ (config.base_url ~ t.url) | safe }}">
  {% endfor %}
  <link rel="alternate" hreflang="x-default" href="{{ (config.base_url ~ page.url) | safe }}">
  {% elif section %}
  <link rel="alternate" hreflang="{{ section.lang }}" href="{{ (config.base_url ~ section.url) | safe }}">
  {% for t in section.translations %}
  <link rel="alternate" hreflang="{{ t.lang }}" href="{{ (config.base_url ~ t.url) | safe }}">
  {% endfor %}
  <link rel="alternate" hreflang="x-default" href="{{ (config.base_url ~ section.url) | safe }}">
  {% endif %}
  {% endif %}
  {% if seo_head %}{{ seo_head | safe }}{% endif %}
  {% if head_inject %}{{ head_inject | safe }}{% endif %}
</head>
<body>
  <header class="site-header">
    <a class="site-title" href="/">{{ config.title }}</a>
    <nav class="site-nav">
      <a href="/">Home</a>
      <a href="/blog/">Blog</a>
      {% if page and page.translations %}
      <span class="lang-switch">
        <span>{{ page.lang }}</span>
        {%- for t in page.translations %}
        <a href="{{ t.url | safe }}">{{ t.lang }}</a>
        {%- endfor %}
      </span>
      {% elif section and section.translations %}
      <span class="lang-switch">
        <span>{{ section.lang }}</span>
        {%- for t in section.translations %}
        <a href="{{ t.url | safe }}">{{ t.lang }}</a>
        {%- endfor %}
      </span>
      {% endif %}
    </nav>
  </header>
  <main class="content">
    {% block content %}{% endblock %}
  </main>
  <footer class="site-footer">&copy; {{ config.title }}</footer>
  {% if body_inject %}{{ body_inject | safe }}{% endif %}
</body>
</html>
)html";

// Section listing: the section content as an intro, one row per listed page with an optional date,
// and the prev and next links only when the section has a paginator.
constexpr std::string_view kIndexHtml = R"html({% extends "base.html" %}
{% block title %}{{ section.title }} · {{ config.title }}{% endblock %}
{% block content %}
<section class="listing">
  {% if section.content %}<div class="listing-intro">{{ section.content | safe }}</div>{% endif %}
  <ul class="post-list">
    {% for p in section.pages %}
    <li>
      <a class="post-list-title" href="{{ p.url | safe }}">{{ p.title }}</a>
      {% if p.date %}<time class="post-list-date" datetime="{{ p.date }}">{{ p.date }}</time>{% endif %}
    </li>
    {% endfor %}
  </ul>
  {% if section.paginator %}
  <nav class="pagination">
    {% if section.paginator.prev_url %}<a href="{{ section.paginator.prev_url | safe }}">← Prev</a>{% endif %}
    <span>Page {{ section.paginator.current }} / {{ section.paginator.total_pages }}</span>
    {% if section.paginator.next_url %}<a href="{{ section.paginator.next_url | safe }}">Next →</a>{% endif %}
  </nav>
  {% endif %}
</section>
{% endblock %}
)html";

// Single-page template. The older/newer bar renders only when at least one neighbour exists. The
// empty span stands in for a missing older link, so the space-between layout of .post-nav still
// pushes the newer link to the right.
constexpr std::string_view kPageHtml = R"html({% extends "base.html" %}
{% block title %}{{ page.title }} · {{ config.title }}{% endblock %}
{% block content %}
<article class="post">
  <header class="post-header">
    <h1>{{ page.title }}</h1>
    {% if site_title %}<p class="post-subtitle">{{ site_title }}</p>{% endif %}
    {% if reading_time %}<span class="reading-time">{{ reading_time }} min read</span>{% endif %}
    {% if page.date %}<time class="post-date" datetime="{{ page.date }}">{{ page.date }}</time>{% endif %}
    {% if page.taxonomies.tags %}
    <ul class="post-tags">
      {% for tag in page.taxonomies.tags %}<li><a href="/tags/{{ tag }}/">#{{ tag }}</a></li>{% endfor %}
    </ul>
    {% endif %}
  </header>
  {% if page.toc %}
  <nav class="toc">
    <ul>
      {% for h in page.toc %}<li class="level-{{ h.level }}"><a href="#{{ h.id }}">{{ h.text }}</a></li>{% endfor %}
    </ul>
  </nav>
  {% endif %}
  <div class="post-body">{{ page.content | safe }}</div>
</article>
{% if page.older or page.newer %}
<nav class="post-nav">
  {% if page.older %}<a class="post-nav-prev" href="{{ page.older.url | safe }}">← Older {{ page.older.title }}</a>{% else %}<span></span>{% endif %}
  {% if page.newer %}<a class="post-nav-next" href="{{ page.newer.url | safe }}">Newer → {{ page.newer.title }}</a>{% endif %}
</nav>
{% endif %}
{% endblock %}
)html";

// Lists every term of one taxonomy with its link and page count.
constexpr std::string_view kTaxonomyHtml = R"html({% extends "base.html" %}
{% block title %}{{ taxonomy.name }} · {{ config.title }}{% endblock %}
{% block content %}
<section class="taxonomy">
  <h1>{{ taxonomy.name }}</h1>
  <ul class="term-list">
    {% for term in taxonomy.terms %}
    <li><a href="{{ term.url | safe }}">{{ term.name }}</a> <span class="term-count">{{ term.count }}</span></li>
    {% endfor %}
  </ul>
</section>
{% endblock %}
)html";

// Lists the pages filed under one taxonomy term, reusing the post-list markup and classes of the
// section listing so both share the same styles.
constexpr std::string_view kTaxonomyTermHtml = R"html({% extends "base.html" %}
{% block title %}{{ taxonomy.name }}: {{ term.name }} · {{ config.title }}{% endblock %}
{% block content %}
<section class="taxonomy-term">
  <header class="taxonomy-term-header">
    <h1><span class="muted">{{ taxonomy.name }} /</span> {{ term.name }}</h1>
  </header>
  <ul class="post-list">
    {% for p in term.pages %}
    <li>
      <a class="post-list-title" href="{{ p.url | safe }}">{{ p.title }}</a>
      {% if p.date %}<time class="post-list-date" datetime="{{ p.date }}">{{ p.date }}</time>{% endif %}
    </li>
    {% endfor %}
  </ul>
</section>
{% endblock %}
)html";

// Written to static/highlight.css. The rules target class names on spans inside code blocks.
// base.html links this sheet after main.css, so these colours override the code styles from Sass.
constexpr std::string_view kHighlightCss = R"css(/* Default highlight: colours for the classed spans the highlighter writes into code blocks. */
pre { background: #1e1e1e; color: #d4d4d4; padding: 1rem; overflow-x: auto; border-radius: 6px; }
pre code { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; background: none; padding: 0; }
.source { color: inherit; }
.comment { color: #6a9955; font-style: italic; }
.string { color: #ce9178; }
.constant.numeric { color: #b5cea8; }
.keyword { color: #569cd6; }
.keyword.control { color: #c586c0; }
.storage.type, .storage.modifier { color: #569cd6; }
.support.function, .entity.name.function { color: #dcdcaa; }
.entity.name.class, .entity.name.type { color: #4ec9b0; }
.variable.parameter, .variable { color: #9cdcfe; }
.punctuation.definition.comment { color: #6a9955; }
.entity.name.tag { color: #569cd6; }
)css";

// Written as sass/_tokens.scss, the partial that main.scss loads with @use "tokens". It holds the
// defaults that the inline :root block of base.html overrides. Its dark palette applies either
// under data-theme="dark" or under the system dark preference, unless data-theme="light" is set.
constexpr std::string_view kTokensScss = R"scss(// Design tokens: the baseline shared with a companion theme. The site-tunable values
// --accent, --font-scale and --content-width are injected by base.html from config.params.

:root {
  --bg: #fbfaf7;
  --fg: #1b1b1b;
  --muted: #6b6b6b;
  --rule: #e6e3dc;
  --code-bg: #f3f0ea;
  --accent: #3a6ea5;
  --accent-weak: rgba(58, 110, 165, 0.12);
  --font-serif: "Iowan Old Style", "Palatino Linotype", Palatino, Georgia, serif;
  --font-sans: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  --font-mono: ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace;
  --font-scale: 1.0;
  --content-width: 42rem;
  --space: 1.5rem;
}

@mixin dark-palette {
  --bg: #14161a;
  --fg: #e8e6e1;
  --muted: #9a9a96;
  --rule: #2a2d33;
  --code-bg: #1e2127;
  --accent-weak: rgba(120, 165, 210, 0.16);
}

[data-theme="dark"] {
  @include dark-palette;
}

@media (prefers-color-scheme: dark) {
  :root:not([data-theme="light"]) {
    @include dark-palette;
  }
}

// Minimal reset.
*,
*::before,
*::after {
  box-sizing: border-box;
}

html {
  -webkit-text-size-adjust: 100%;
}

body {
  margin: 0;
}

img,
svg {
  max-width: 100%;
  height: auto;
}
)scss";

// Written as sass/main.scss. Every colour, font and width goes through the custom properties of
// the tokens partial, so the params read by base.html can change the look without editing these
// rules.
constexpr std::string_view kMainScss = R"scss(@use "tokens";

body {
  font-family: var(--font-serif);
  font-size: calc(1.0625rem * var(--font-scale));
  line-height: 1.7;
  background: var(--bg);
  color: var(--fg);
}

a {
  color: var(--accent);
  text-decoration: none;
  &:hover {
    text-decoration: underline;
  }
}

// Layout shell.
.site-header,
.content,
.site-footer {
  max-width: var(--content-width);
  margin: 0 auto;
  padding: 0 var(--space);
}

.site-header {
  display: flex;
  justify-content: space-between;
  align-items: baseline;
  padding-top: var(--space);
  padding-bottom: var(--space);
  border-bottom: 1px solid var(--rule);
}

.site-title {
  font-family: var(--font-sans);
  font-weight: 700;
  color: var(--fg);
}

.site-nav {
  font-family: var(--font-sans);
  display: flex;
  gap: 1rem;
  .lang-switch {
    color: var(--muted);
    display: inline-flex;
    gap: 0.5rem;
  }
}

.content {
  padding-top: var(--space);
  padding-bottom: var(--space);
}

.site-footer {
  color: var(--muted);
  font-family: var(--font-sans);
  font-size: 0.875rem;
  padding-top: var(--space);
  padding-bottom: var(--space);
  border-top: 1px solid var(--rule);
}

// A single post.
.post-header {
  margin-bottom: var(--space);
  h1 {
    margin-bottom: 0.25rem;
  }
}

.post-subtitle,
.post-date,
.reading-time {
  color: var(--muted);
  font-family: var(--font-sans);
  font-size: 0.875rem;
  margin-right: 0.75rem;
}

.post-tags {
  list-style: none;
  padding: 0;
  display: flex;
  gap: 0.5rem;
  font-family: var(--font-sans);
  font-size: 0.875rem;
}

.toc {
  border-left: 3px solid var(--accent-weak);
  padding-left: 1rem;
  font-family: var(--font-sans);
  font-size: 0.9rem;
  ul {
    list-style: none;
    padding: 0;
  }
  .level-3 {
    padding-left: 1rem;
  }
}

.post-body {
  table {
    border-collapse: collapse;
  }
  th,
  td {
    border: 1px solid var(--rule);
    padding: 0.25rem 0.75rem;
  }
}

// Code; highlight.css, linked after this sheet, layers the token colours on top.
pre {
  font-family: var(--font-mono);
  font-size: 0.875rem;
  line-height: 1.5;
}

code {
  font-family: var(--font-mono);
  background: var(--code-bg);
  padding: 0.1em 0.3em;
  border-radius: 3px;
}

// Listings.
.listing-header h1,
.taxonomy h1,
.taxonomy-term-header h1 {
  font-family: var(--font-sans);
}

.listing-intro {
  color: var(--muted);
}

.post-list {
  list-style: none;
  padding: 0;
  li {
    display: flex;
    justify-content: space-between;
    gap: 1rem;
    padding: 0.5rem 0;
    border-bottom: 1px solid var(--rule);
  }
}

.post-list-date {
  color: var(--muted);
  font-family: var(--font-sans);
  font-size: 0.875rem;
  white-space: nowrap;
}

.term-list {
  list-style: none;
  padding: 0;
  .term-count {
    color: var(--muted);
    font-size: 0.875rem;
  }
}

.muted {
  color: var(--muted);
}

// Previous and next posts, and the paginator.
.post-nav,
.pagination {
  display: flex;
  justify-content: space-between;
  margin-top: var(--space);
  font-family: var(--font-sans);
}
)scss";

// Written as ts/main.ts. It exports two functions and logs one greeting when loaded.
constexpr std::string_view kMainTs = R"ts(/**
 * TypeScript entry point (M5).
 *
 * `pelmor build` transpiles this file (types stripped, minified) to public/main.js.
 * Exports are kept, so other scripts can import what this module offers.
 */

interface Greeting {
  who: string;
  punctuation: string;
}

export function buildGreeting(g: Greeting): string {
  return `Hello, ${g.who}${g.punctuation}`;
}

export function identity<T>(value: T): T {
  return value;
}

console.log(buildGreeting({ who: "Pelmor", punctuation: "!" }));
)ts";

// Ignores the build output folder and the local .pelmor state folder. The /public/ entry has to
// follow the output_dir value set in kSiteKdl.
constexpr std::string_view kGitignore =
    "# Build output \xE2\x80\x94 regenerated by `pelmor build`, do not commit.\n/public/\n\n"
    "# Local pelmor state: plugin install records (.pelmor/plugins.json) and the\n"
    "# deploy working repos (.pelmor/deploy/<target>/, each with its own .git).\n/.pelmor/\n";

// Base layout of a generated theme. Its empty styles, header, footer and scripts blocks are there
// for the theme to fill. It outputs the same three injection names as the site base.html, so it
// also passes base_html_marker_warnings.
constexpr std::string_view kThemeBaseHtml = R"html(<!DOCTYPE html>
<html lang="{{ config.default_language }}">
<head>
  <meta charset="utf-8">
  <title>{% block title %}{{ config.title }}{% endblock %}</title>
  {{ seo_head | safe }}
  {{ head_inject | safe }}
  {% block styles %}{% endblock %}
</head>
<body>
  {% block header %}{% endblock %}
  <main>{% block content %}{% endblock %}</main>
  {% block footer %}{% endblock %}
  {{ body_inject | safe }}
  {% block scripts %}{% endblock %}
</body>
</html>
)html";

// Page template of a generated theme: it extends base.html and fills only the title and content
// blocks.
constexpr std::string_view kThemePageHtml =
    "{% extends \"base.html\" %}\n{% block title %}{{ page.title }} \xC2\xB7 {{ config.title }}{% endblock %}\n"
    "{% block content %}\n<h1>{{ page.title }}</h1>\n{{ page.content | safe }}\n{% endblock %}\n";

// Index template of a generated theme: the section content when present, then a plain link list of
// the section's pages.
constexpr std::string_view kThemeIndexHtml =
    "{% extends \"base.html\" %}\n{% block title %}{{ section.title }} \xC2\xB7 {{ config.title }}{% endblock %}\n"
    "{% block content %}\n{% if section.content %}{{ section.content | safe }}{% endif %}\n<ul>\n"
    "  {% for p in section.pages %}\n  <li><a href=\"{{ p.url | safe }}\">{{ p.title }}</a></li>\n"
    "  {% endfor %}\n</ul>\n{% endblock %}\n";

// Builds the theme.kdl of a generated theme. The name is written through kdl::quote_string, so a
// plain name that still contains a quote or backslash yields valid KDL.
std::string theme_kdl(const std::string& name) {
  // The name inside the description is KDL text too, so the whole description is quoted.
  return "theme {\n    name " + kdl::quote_string(name) + "\n    version \"0.1.0\"\n    engine-version \"" +
         std::string(kEngineVersion) + "\"\n    description " +
         kdl::quote_string("Starter theme scaffolded by `pelmor init --theme " + name + "`.") + "\n}\n";
}

// Turns an errno value into the generic-category message text, for the POSIX calls in this file
// that report through errno.
std::string os_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The first step of init: an absent path or an empty directory is fine.
Result<void> require_empty_target(std::string_view path) {
  // stat, opendir and readdir need a NUL-terminated string, which a string_view does not promise.
  std::string p(path);
  struct stat st {};
  // When stat fails, the path is taken as absent and init goes on to create it.
  if (::stat(p.c_str(), &st) != 0) return {};
  DIR* dir = ::opendir(p.c_str());
  // A path that exists but cannot be opened as a directory, such as a regular file, fails here
  // with the OS message for errno.
  if (dir == nullptr) return fail(Error(os_error_text(errno)));
  bool empty = true;
  // The scan stops at the first name other than . and .., so a large folder is not read in full.
  // Hidden entries such as .git count as content.
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  if (!empty) return fail(Error("target directory is not empty: " + p));
  return {};
}

}  // namespace

// The same theme name goes into site.kdl, quoted, and into the themes/<name>/ paths of the four
// extra files.
std::vector<ScaffoldFile> scaffold_files(const std::optional<std::string>& theme) {
  std::string site(kSiteKdl);
  // kSiteKdl ends in a newline, so the theme line sits on its own line at the end of site.kdl.
  if (theme) site += "theme " + kdl::quote_string(*theme) + "\n";
  // These are the 18 site files. create_site_scaffold writes exactly that many by index before the
  // theme files, so adding or removing an entry here means changing its count as well.
  std::vector<ScaffoldFile> files = {
      {"site.kdl", std::move(site)},
      {"content/_index.md", std::string(kHomeEn)},
      {"content/_index.fr.md", std::string(kHomeFr)},
      {"content/blog/_index.md", std::string(kBlogEn)},
      {"content/blog/_index.fr.md", std::string(kBlogFr)},
      {"content/blog/hello-world.md", std::string(kHelloEn)},
      {"content/blog/hello-world.fr.md", std::string(kHelloFr)},
      {"content/blog/second-post.md", std::string(kSecondEn)},
      {"templates/base.html", std::string(kBaseHtml)},
      {"templates/index.html", std::string(kIndexHtml)},
      {"templates/page.html", std::string(kPageHtml)},
      {"templates/taxonomy.html", std::string(kTaxonomyHtml)},
      {"templates/taxonomy_term.html", std::string(kTaxonomyTermHtml)},
      {"static/highlight.css", std::string(kHighlightCss)},
      {"sass/_tokens.scss", std::string(kTokensScss)},
      {"sass/main.scss", std::string(kMainScss)},
      {"ts/main.ts", std::string(kMainTs)},
      {".gitignore", std::string(kGitignore)},
  };
  // Theme files go last, so the writer can tell them apart from site files by index alone.
  if (theme) {
    const std::string dir = "themes/" + *theme + "/";
    files.push_back({dir + "theme.kdl", theme_kdl(*theme)});
    files.push_back({dir + "templates/base.html", std::string(kThemeBaseHtml)});
    files.push_back({dir + "templates/page.html", std::string(kThemePageHtml)});
    files.push_back({dir + "templates/index.html", std::string(kThemeIndexHtml)});
  }
  return files;
}

// create_directories also makes missing parents and reports no error when the directory already
// exists. Creating content/blog therefore also creates content.
Result<void> create_dir_with_context(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(context(Error(ec.message()), "creating dir " + path.string()));
  return {};
}

Result<void> write_file_with_context(const fs::path& dir, std::string_view rel, std::string_view text) {
  const fs::path path = dir / fs::path(rel);
  // Every failure names the full target path, for example "writing site/templates/base.html", with
  // the OS message as the cause.
  auto failed = [&](int err) { return fail(context(Error(os_error_text(err)), "writing " + path.string())); };
  // The parent directory must already exist. O_TRUNC replaces any earlier content of the file, and
  // the 0666 mode is narrowed by the process umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  // write may accept fewer bytes than asked, so the loop advances by n until all of text is
  // written. An empty text writes nothing, but the file is still created.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // An interrupted write is retried from the same offset.
      if (errno == EINTR) continue;
      // errno is saved before close, because close may overwrite it.
      int err = errno;
      ::close(fd);
      return failed(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its result is checked like the writes.
  if (::close(fd) != 0) return failed(errno);
  return {};
}

Result<void> create_site_scaffold(std::string_view path, const std::optional<std::string>& theme) {
  // The name becomes a directory under themes/, so it must be one plain file name.
  if (theme && !is_plain_name(*theme)) {
    return fail(Error("invalid theme name `" + *theme +
                      "`: a theme name is a single file name (not empty, not `.` or `..`, without `/` or `\\`)"));
  }
  // Checked before any directory is made, so a non-empty target is left exactly as it was.
  PELMOR_TRY_VOID(require_empty_target(path));
  const fs::path root(path);
  // The folders come first because write_file_with_context does not create parents. Making
  // content/blog also makes content, and .gitignore and site.kdl go straight into the root.
  for (const char* dir : {"content/blog", "templates", "static", "sass", "ts"})
    PELMOR_TRY_VOID(create_dir_with_context(root / dir));
  const std::vector<ScaffoldFile> files = scaffold_files(theme);
  // Indices 0 to 17 are the site files in the order scaffold_files lists them.
  for (std::size_t i = 0; i < 18; ++i) PELMOR_TRY_VOID(write_file_with_context(root, files[i].path, files[i].text));
  if (theme) {
    const fs::path theme_dir = root / "themes" / *theme;
    // Making the theme's templates folder also creates themes/<name>. The static and sass folders
    // are left empty for the theme to fill.
    for (const char* dir : {"templates", "static", "sass"}) PELMOR_TRY_VOID(create_dir_with_context(theme_dir / dir));
    for (std::size_t i = 18; i < files.size(); ++i)
      PELMOR_TRY_VOID(write_file_with_context(root, files[i].path, files[i].text));
  }

  // Printed only once every file is written; any failure above has already returned.
  cli_print_success("Created site scaffold in " + cli_paint_bold(path));
  // Each path is split on '/' and inserted into a tree under an unnamed root, so shared folders
  // appear once. For example, content/blog/hello-world.md becomes content, blog, hello-world.md.
  PathTreeNode tree = new_path_tree_node("");
  for (const auto& file : files) {
    std::vector<std::string> components;
    std::string_view rest = file.path;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
      components.emplace_back(rest.substr(0, slash));
    components.emplace_back(rest);
    tree_insert_path(tree, components);
  }
  std::string rendered;
  render_path_tree(tree, "", rendered, cli_console().colors().out);
  // One trailing newline is dropped and one is added back, so the output ends with exactly one
  // newline whether or not the renderer ended its last line.
  if (!rendered.empty() && rendered.back() == '\n') rendered.pop_back();
  cli_console().out().write(rendered + "\n");
  return {};
}

}  // namespace pelmor
