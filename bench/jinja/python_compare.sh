#!/usr/bin/env bash
# Our engine against Python's Jinja2 on the same page template and context, as a throughput
# ratio measured in one run. Both render page.html of bench/jinja/page for the same time.
set -euo pipefail
build=${1:-build-bench}
root=$(cd "$(dirname "$0")/../.." && pwd)
page="$root/bench/jinja/page"
seconds=${BENCH_SECONDS:-3}
ours=$("$build/bench/jinja/jinja_bench" "$page" "$seconds")
echo "$ours"
theirs=$(/usr/bin/python3 - "$page" "$seconds" <<'PY'
import json, sys, time
import jinja2
page, seconds = sys.argv[1], float(sys.argv[2])
env = jinja2.Environment(loader=jinja2.FileSystemLoader(page), autoescape=jinja2.select_autoescape(["html"]))
ctx = json.load(open(page + "/context.json"))
t = env.get_template("page.html")
t.render(ctx)
n, start = 0, time.perf_counter()
while time.perf_counter() - start < seconds:
    for _ in range(10):
        t.render(ctx)
    n += 10
print("%.0f" % (n / (time.perf_counter() - start)))
PY
)
echo "python jinja2: $theirs renders/s"
ours_rate=$(echo "$ours" | sed -E 's/pelmor: ([0-9.]+) renders.*/\1/')
awk -v a="$ours_rate" -v b="$theirs" 'BEGIN { printf "ratio (pelmor / python jinja2): %.1fx\n", a / b }'
