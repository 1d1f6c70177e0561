"""Reads a JSON list of {"name", "original", "minified"} and checks that both parse, with
html5lib, to the same document tree once comments, white space that does not render and
white space inside CSS are ignored. Prints each difference; exits 1 when there is one."""
import json
import re
import sys

import html5lib
from xml.etree import ElementTree

BLOCK = set("""html head body title meta link style script base noscript address article aside
blockquote details dialog dd div dl dt fieldset figcaption figure footer form h1 h2 h3 h4 h5 h6
header hgroup hr li main nav ol p pre section table ul caption colgroup col thead tbody tfoot tr
td th summary menu search option optgroup legend center frameset frame template source track""".split())
KEEP = {"pre", "textarea", "listing", "plaintext", "script", "xmp", "title", "noscript", "iframe"}
WS = re.compile(r"[ \t\n\r\f]+")


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else None


def norm_css(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"\s+", "", text)
    return re.sub(r";+}", "}", text).rstrip(";")


def norm(el, keep):
    tag = local(el.tag)
    keep = keep or tag in KEEP
    attrs = sorted((k, norm_css(v) if local(k) == "style" else v) for k, v in el.attrib.items())
    items = []

    def add_text(t):
        if not t:
            return
        if items and isinstance(items[-1], str):
            items[-1] += t
        else:
            items.append(t)

    add_text(el.text)
    for child in el:
        if child.tag is ElementTree.Comment:
            add_text(child.tail)
            continue
        items.append(norm(child, keep))
        add_text(child.tail)
    if tag == "style" and not el.tag.startswith("{http://www.w3.org/2000/svg}"):
        items = [norm_css(t) if isinstance(t, str) else t for t in items]
    elif not keep:
        out = []
        for i, it in enumerate(items):
            if not isinstance(it, str):
                out.append(it)
                continue
            t = WS.sub(" ", it)
            prev = items[i - 1] if i > 0 else None
            nxt = items[i + 1] if i + 1 < len(items) else None
            if (prev is None and tag in BLOCK) or (isinstance(prev, tuple) and prev[0] in BLOCK):
                t = t.lstrip(" ")
            if (nxt is None and tag in BLOCK) or (isinstance(nxt, tuple) and nxt[0] in BLOCK):
                t = t.rstrip(" ")
            if t:
                out.append(t)
        items = out
    return (tag, tuple(attrs), tuple(items))


def tree(text):
    doc = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    return norm(doc, False)


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    bad = 0
    for case in cases:
        a, b = tree(case["original"]), tree(case["minified"])
        if a != b:
            bad += 1
            print("DIFFERENT: %s\n  original: %r\n  minified: %r\n  tree a: %r\n  tree b: %r"
                  % (case["name"], case["original"][:300], case["minified"][:300], a, b))
    print("%d of %d documents differ" % (bad, len(cases)))
    sys.exit(1 if bad else 0)


main()
