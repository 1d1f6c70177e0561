#!/usr/bin/env bash
# Our HTML minifier against the `minify` command on the same pages, as a throughput ratio.
# Both read the same files; `minify` runs once over a concatenation so its start-up counts once.
set -euo pipefail
build=${1:-build-bench}
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A larger page set: every corpus page repeated, so both tools see a few megabytes.
for i in $(seq 1 200); do
  for f in "$root"/tests/htmlmin/corpus/*.html; do cp "$f" "$dir/page-$i-$(basename "$f")"; done
done
ours=$("$build/bench/htmlmin/htmlmin_bench" 5 "$dir"/page-*.html)
echo "$ours"
command -v minify >/dev/null || { echo "minify not installed"; exit 0; }
cat "$dir"/page-*.html > "$dir/all.html"
size=$(stat -c %s "$dir/all.html")
start=$(date +%s.%N)
for r in 1 2 3 4 5; do minify --type=html --html-keep-document-tags --html-keep-end-tags=false -o "$dir/out.html" "$dir/all.html"; done
end=$(date +%s.%N)
theirs=$(awk -v b="$size" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", 5 * b / 1e6 / (e - s) }')
echo "minify: $theirs MB/s"
ours_mbs=$(echo "$ours" | sed -E 's/.*: ([0-9.]+) MB\/s.*/\1/')
awk -v a="$ours_mbs" -v b="$theirs" 'BEGIN { printf "ratio (pelmor / minify): %.2f\n", a / b }'
