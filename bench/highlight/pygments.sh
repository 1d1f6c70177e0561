#!/usr/bin/env bash
# Highlighting throughput of our highlighter against Pygments' HTML formatter on the same
# files, measured in one run as CPU time of each side; prints both and the ratio (goal: ours at
# least 5x faster).
set -euo pipefail
build=${1:-build-bench}
cd "$(dirname "$0")/../.."
samples=tests/highlight/samples
pairs=(js=$samples/app.js ts=$samples/store.ts py=$samples/inventory.py rs=$samples/scheduler.rs
  cpp=$samples/matrix.cpp go=$samples/server.go html=$samples/page.html css=$samples/theme.css
  bash=$samples/deploy.sh yaml=$samples/pipeline.yaml md=$samples/guide.md)
seconds=${SECONDS_PER_SIDE:-3}

pygments() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, time
from pygments import highlight
from pygments.formatters import HtmlFormatter
from pygments.lexers import get_lexer_for_filename
budget = float(sys.argv[1])
inputs = []
for arg in sys.argv[2:]:
    _, path = arg.split("=", 1)
    with open(path, encoding="utf-8") as f:
        inputs.append((get_lexer_for_filename(path), f.read()))
formatter = HtmlFormatter()
for lexer, code in inputs:
    highlight(code, lexer, formatter)
start = time.process_time()
total = 0
while True:
    for lexer, code in inputs:
        highlight(code, lexer, formatter)
        total += len(code.encode("utf-8"))
    elapsed = time.process_time() - start
    if elapsed >= budget:
        break
print(total, f"{elapsed:.6f}")
PY
}

compare() {
  local label=$1 secs=$2; shift 2
  local ob os pb ps
  read -r ob os _ < <("$build/bench/highlight/highlight_peer" "$secs" "$@")
  read -r pb ps < <(pygments "$secs" "$@")
  awk -v l="$label" -v ob="$ob" -v os="$os" -v pb="$pb" -v ps="$ps" 'BEGIN {
    ours = ob / os / 1e6; peer = pb / ps / 1e6;
    printf "highlight %-8s ours %6.2f MB/s, pygments %6.2f MB/s, ratio %5.2fx\n", l, ours, peer, ours / peer }'
}

for pair in "${pairs[@]}"; do compare "${pair%%=*}" 0.5 "$pair"; done
compare all "$seconds" "${pairs[@]}"
echo "(goal: ratio of all at least 5x)"
