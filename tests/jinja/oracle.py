"""Renders every case of the template corpus with Python's Jinja2 and prints the results as one
JSON array, so the engine's test can compare its own output case by case."""
import json
import sys

import jinja2


def read_cases(paths):
    cases = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        case = None
        section = None
        for line in lines:
            if line.startswith("### "):
                head = line[4:].split()
                case = {"id": head[0], "name": head[1] if len(head) > 1 else "t.txt", "files": {}, "ctx": []}
                case["files"][case["name"]] = []
                section = case["files"][case["name"]]
                cases.append(case)
            elif case is None:
                continue
            elif line == "--- ctx":
                section = case["ctx"]
            elif line.startswith("--- file "):
                section = case["files"].setdefault(line[9:], [])
            else:
                section.append(line)
    for case in cases:
        case["files"] = {k: "\n".join(v) for k, v in case["files"].items()}
        case["ctx"] = "\n".join(case["ctx"]).strip() or "{}"
    return cases


def sort_keys(v):
    # The engine's contexts come from nlohmann::json, whose objects are sorted by key.
    if isinstance(v, dict):
        return {k: sort_keys(v[k]) for k in sorted(v)}
    if isinstance(v, list):
        return [sort_keys(x) for x in v]
    return v


def autoescape(name):
    if name is None:
        return False
    for suffix in (".j2", ".jinja"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    return name.lower().rsplit(".", 1)[-1] in ("html", "htm", "xml") and "." in name


def main():
    results = []
    for case in read_cases(sys.argv[1:]):
        env = jinja2.Environment(
            loader=jinja2.DictLoader(case["files"]),
            autoescape=autoescape,
            extensions=["jinja2.ext.loopcontrols", "jinja2.ext.do"],
        )
        try:
            ctx = sort_keys(json.loads(case["ctx"]))
            out = env.get_template(case["name"]).render(ctx)
            results.append({"id": case["id"], "ok": True, "out": out})
        except Exception as e:  # every failure counts as an error case
            results.append({"id": case["id"], "ok": False, "out": type(e).__name__ + ": " + str(e)})
    json.dump(results, sys.stdout)


main()
