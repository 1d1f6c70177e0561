#!/usr/bin/env bash
# Our variant generator beside vipsthumbnail on the same photos and widths. vipsthumbnail
# shrinks JPEGs while decoding, so it does less work; the figure is for reference only.
set -euo pipefail
build=${1:-build-bench}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/images/image_variants_bench" "$dir"
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail not installed"; exit 0; }
start=$(date +%s.%N)
n=0
for f in "$dir"/photos/*.jpg; do
  for w in 640 1024 1920; do
    vipsthumbnail "$f" --size "${w}x" -o "$dir/vt_%s_${w}.jpg[Q=80]"
    n=$((n + 1))
  done
done
end=$(date +%s.%N)
awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN { printf "vipsthumbnail %d variants in %.3f s: %.1f variants/s\n", n, e - s, n / (e - s) }'
