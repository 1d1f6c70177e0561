#!/usr/bin/env python3
"""Checks the site-wide outputs of a built site with real readers: every sitemap and feed is
well-formed XML (xmllint --noout), every feed parses in feedparser without a reported problem,
and every JSON search index parses. Prints one line per problem, then a summary line
"checked S sitemaps, F feeds, J search indexes"; exits 1 when anything failed.

Usage: check_site_outputs.py OUTPUT_DIR
"""
import json
import os
import subprocess
import sys

import feedparser


def main():
    out = sys.argv[1]
    sitemaps, feeds, indexes, problems = [], [], [], []
    for dirpath, _, files in os.walk(out):
        for name in files:
            path = os.path.join(dirpath, name)
            if name.startswith("sitemap") and name.endswith(".xml"):
                sitemaps.append(path)
            elif name in ("rss.xml", "atom.xml"):
                feeds.append(path)
            elif name.startswith("search") and name.endswith(".json"):
                indexes.append(path)
    for path in sorted(sitemaps + feeds):
        r = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
        if r.returncode != 0:
            problems.append(f"{path}: not well-formed: {r.stderr.strip()}")
    for path in sorted(feeds):
        with open(path, "rb") as f:
            parsed = feedparser.parse(f.read())
        if parsed.bozo:
            problems.append(f"{path}: feedparser: {parsed.bozo_exception}")
        expected = "atom" if path.endswith("atom.xml") else "rss"
        if not parsed.version.startswith(expected):
            problems.append(f"{path}: feedparser reads it as {parsed.version or 'unknown'}")
        for entry in parsed.entries:
            if not entry.get("link") or not entry.get("title"):
                problems.append(f"{path}: an entry without link or title")
    for path in sorted(indexes):
        try:
            with open(path, encoding="utf-8") as f:
                json.load(f)
        except ValueError as e:
            problems.append(f"{path}: not JSON: {e}")
    for p in problems:
        print(p)
    print(f"checked {len(sitemaps)} sitemaps, {len(feeds)} feeds, {len(indexes)} search indexes")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
