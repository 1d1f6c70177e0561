#!/usr/bin/env python3
"""Writes a synthetic blog of N pages as a pelmor site and, optionally, the same content as a
Hugo site: TOML front matter, three paragraphs, a code block and two tags per page, in one
section paginated ten to a page. Output is deterministic for a given N.

Usage: generate-site.py PAGES PELMOR_DIR [HUGO_DIR]
"""
import os
import sys

WORDS = (
    "static site generator template markdown section page build output theme plugin feed "
    "sitemap search index taxonomy term archive language render cache asset image style script "
    "fast cold warm parallel incremental content front matter paragraph heading code block"
).split()
TAGS = [f"topic-{i:02d}" for i in range(40)]
PER_PAGE = 10

CODE = {
    "rust": "fn main() {\n    let items: Vec<u32> = (1..=%d).collect();\n    let sum: u32 = items.iter().sum();\n"
    "    println!(\"sum = {}\", sum);\n}\n",
    "python": "def total(n):\n    \"\"\"Sum of 1..n.\"\"\"\n    return sum(range(1, n + 1))\n\nprint(total(%d))\n",
    "typescript": "const values: number[] = Array.from({ length: %d }, (_, i) => i + 1);\n"
    "export const total = values.reduce((a, b) => a + b, 0);\nconsole.log(total);\n",
}
LANGS = list(CODE)


def sentence(seed, length):
    words = [WORDS[(seed * 7 + k * 13) % len(WORDS)] for k in range(length)]
    return " ".join(words).capitalize() + "."


def paragraph(seed):
    return " ".join(sentence(seed + s, 8 + (seed + s) % 9) for s in range(5))


def page_text(i):
    tags = [TAGS[i % len(TAGS)], TAGS[(i * 7 + 3) % len(TAGS)]]
    if tags[0] == tags[1]:
        tags[1] = TAGS[(i + 1) % len(TAGS)]
    year = 2020 + i % 6
    month = 1 + i % 12
    day = 1 + i % 28
    lang = LANGS[i % len(LANGS)]
    return (
        "+++\n"
        f'title = "Post number {i}"\n'
        f'date = "{year:04d}-{month:02d}-{day:02d}"\n'
        f'description = "{sentence(i, 6)[:-1]}"\n'
        f'tags = ["{tags[0]}", "{tags[1]}"]\n'
        "+++\n"
        f"{paragraph(i)}\n\n"
        f"## Details of post {i}\n\n"
        f"{paragraph(i + 1)}\n\n"
        f"```{lang}\n{CODE[lang] % (i % 100 + 1)}```\n\n"
        f"{paragraph(i + 2)}\n"
    )


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


PELMOR_SITE = """title "Synthetic blog"
base_url "https://example.org"
output_dir "public"

taxonomies {
    taxonomy name="tags"
}
"""

PELMOR_TEMPLATES = {
    "base.html": """<!DOCTYPE html>
<html lang="{{ config.default_language }}">
<head>
<meta charset="utf-8">
<title>{% block title %}{{ config.title }}{% endblock %}</title>
{% if seo_head %}{{ seo_head | safe }}{% endif %}
{% if head_inject %}{{ head_inject | safe }}{% endif %}
</head>
<body>
<header><a href="/">{{ config.title }}</a> <a href="/posts/">Posts</a> <a href="/tags/">Tags</a></header>
<main>{% block content %}{% endblock %}</main>
{% if body_inject %}{{ body_inject | safe }}{% endif %}
</body>
</html>
""",
    "page.html": """{% extends "base.html" %}
{% block title %}{{ page.title }} · {{ config.title }}{% endblock %}
{% block content %}
<article>
<h1>{{ page.title }}</h1>
<time datetime="{{ page.date }}">{{ page.date }}</time>
<ul>{% for tag in page.taxonomies.tags %}<li><a href="/tags/{{ tag }}/">{{ tag }}</a></li>{% endfor %}</ul>
{{ page.content | safe }}
</article>
{% endblock %}
""",
    "index.html": """{% extends "base.html" %}
{% block title %}{{ section.title }} · {{ config.title }}{% endblock %}
{% block content %}
<h1>{{ section.title }}</h1>
{{ section.content | safe }}
<ul>{% for p in section.pages %}<li><a href="{{ p.url | safe }}">{{ p.title }}</a> {{ p.date }}</li>{% endfor %}</ul>
{% if section.paginator %}<nav>{% if section.paginator.prev_url %}<a href="{{ section.paginator.prev_url | safe }}">prev</a>{% endif %}
{{ section.paginator.current }} / {{ section.paginator.total_pages }}
{% if section.paginator.next_url %}<a href="{{ section.paginator.next_url | safe }}">next</a>{% endif %}</nav>{% endif %}
{% endblock %}
""",
    "taxonomy.html": """{% extends "base.html" %}
{% block content %}
<h1>{{ taxonomy.name }}</h1>
<ul>{% for term in taxonomy.terms %}<li><a href="{{ term.url | safe }}">{{ term.name }}</a> ({{ term.count }})</li>{% endfor %}</ul>
{% endblock %}
""",
    "taxonomy_term.html": """{% extends "base.html" %}
{% block content %}
<h1>{{ term.name }}</h1>
<ul>{% for p in term.pages %}<li><a href="{{ p.url | safe }}">{{ p.title }}</a> {{ p.date }}</li>{% endfor %}</ul>
{% endblock %}
""",
}

HUGO_CONFIG = """baseURL = "https://example.org/"
title = "Synthetic blog"
languageCode = "en"
paginate = %d
disableKinds = []

[taxonomies]
tag = "tags"

[markup.highlight]
noClasses = false
""" % PER_PAGE

HUGO_LAYOUTS = {
    "_default/baseof.html": """<!DOCTYPE html>
<html lang="{{ .Site.LanguageCode }}">
<head>
<meta charset="utf-8">
<title>{{ block "title" . }}{{ .Site.Title }}{{ end }}</title>
</head>
<body>
<header><a href="/">{{ .Site.Title }}</a> <a href="/posts/">Posts</a> <a href="/tags/">Tags</a></header>
<main>{{ block "main" . }}{{ end }}</main>
</body>
</html>
""",
    "_default/single.html": """{{ define "title" }}{{ .Title }} · {{ .Site.Title }}{{ end }}
{{ define "main" }}
<article>
<h1>{{ .Title }}</h1>
<time datetime="{{ .Date.Format "2006-01-02" }}">{{ .Date.Format "2006-01-02" }}</time>
<ul>{{ range .Params.tags }}<li><a href="/tags/{{ . | urlize }}/">{{ . }}</a></li>{{ end }}</ul>
{{ .Content }}
</article>
{{ end }}
""",
    "_default/list.html": """{{ define "title" }}{{ .Title }} · {{ .Site.Title }}{{ end }}
{{ define "main" }}
<h1>{{ .Title }}</h1>
{{ .Content }}
{{ $pager := .Paginate .Pages }}
<ul>{{ range $pager.Pages }}<li><a href="{{ .RelPermalink }}">{{ .Title }}</a> {{ .Date.Format "2006-01-02" }}</li>{{ end }}</ul>
<nav>{{ if $pager.HasPrev }}<a href="{{ $pager.Prev.URL }}">prev</a>{{ end }}
{{ $pager.PageNumber }} / {{ $pager.TotalPages }}
{{ if $pager.HasNext }}<a href="{{ $pager.Next.URL }}">next</a>{{ end }}</nav>
{{ end }}
""",
    "_default/terms.html": """{{ define "main" }}
<h1>{{ .Title }}</h1>
<ul>{{ range .Data.Terms.Alphabetical }}<li><a href="{{ .Page.RelPermalink }}">{{ .Page.Title }}</a> ({{ .Count }})</li>{{ end }}</ul>
{{ end }}
""",
    "_default/taxonomy.html": """{{ define "main" }}
<h1>{{ .Title }}</h1>
<ul>{{ range .Pages }}<li><a href="{{ .RelPermalink }}">{{ .Title }}</a> {{ .Date.Format "2006-01-02" }}</li>{{ end }}</ul>
{{ end }}
""",
}

HOME = '+++\ntitle = "Home"\n+++\nA synthetic blog for build benchmarks.\n'
SECTION = '+++\ntitle = "Posts"\npaginate_by = %d\n+++\nEvery post, newest first.\n' % PER_PAGE


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    pages = int(sys.argv[1])
    targets = [(sys.argv[2], "pelmor")] + ([(sys.argv[3], "hugo")] if len(sys.argv) == 4 else [])
    texts = [page_text(i) for i in range(1, pages + 1)]
    for root, kind in targets:
        if os.path.exists(root) and os.listdir(root):
            sys.exit(f"{root} exists and is not empty")
        write(os.path.join(root, "content/_index.md"), HOME)
        write(os.path.join(root, "content/posts/_index.md"), SECTION)
        for i, text in enumerate(texts, start=1):
            write(os.path.join(root, f"content/posts/post-{i:05d}.md"), text)
        if kind == "pelmor":
            write(os.path.join(root, "site.kdl"), PELMOR_SITE)
            for name, text in PELMOR_TEMPLATES.items():
                write(os.path.join(root, "templates", name), text)
        else:
            write(os.path.join(root, "hugo.toml"), HUGO_CONFIG)
            for name, text in HUGO_LAYOUTS.items():
                write(os.path.join(root, "layouts", name), text)


if __name__ == "__main__":
    main()
