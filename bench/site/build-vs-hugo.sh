#!/usr/bin/env bash
# Cold builds of a generated blog of 1,000 and 10,000 pages: wall time and peak memory of
# `pelmor build` and of `hugo` on the same content, and their ratio. Reports only.
# Usage: build-vs-hugo.sh [BUILD_DIR] (the directory holding the pelmor executable).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
pelmor=$(cd "$build" && pwd)/pelmor
sizes=${PELMOR_BENCH_SITE_SIZES:-"1000 10000"}
[ -x "$pelmor" ] || { echo "no pelmor executable at $pelmor" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
have_hugo=1
command -v hugo >/dev/null || { have_hugo=0; echo "hugo not found: reporting pelmor alone"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak KiB>".
measure() {
  local log="$work/time.log"
  if ! /usr/bin/time -v "$@" >"$work/out.log" 2>"$log"; then
    echo "command failed: $*" >&2
    tail -20 "$log" >&2
    return 1
  fi
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.3f %d\n", wall, rss }' "$log"
}

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-8s %-8s %10s %12s\n' pages tool seconds "peak MiB"
for n in $sizes; do
  site="$work/site-$n" hugo_site="$work/hugo-$n"
  if [ $have_hugo = 1 ]; then
    /usr/bin/python3 "$here/generate-site.py" "$n" "$site" "$hugo_site"
  else
    /usr/bin/python3 "$here/generate-site.py" "$n" "$site"
  fi
  sync
  read -r p_s p_kb < <(measure "$pelmor" build --root "$site")
  printf '%-8s %-8s %10.2f %12.1f\n' "$n" pelmor "$p_s" "$(div "$p_kb" 1024)"
  if [ $have_hugo = 1 ]; then
    read -r h_s h_kb < <(measure hugo --quiet --source "$hugo_site" --destination "$work/hugo-out-$n" \
      --cacheDir "$work/hugo-cache-$n")
    printf '%-8s %-8s %10.2f %12.1f\n' "$n" hugo "$h_s" "$(div "$h_kb" 1024)"
    printf '%-8s %-8s %10s %12s\n' "$n" ratio "$(div "$p_s" "$h_s")x" \
      "$(div "$p_kb" "$h_kb")x"
  fi
  rm -rf "$site" "$hugo_site" "$work/hugo-out-$n" "$work/hugo-cache-$n"
done
echo "(ratio = pelmor / hugo; below 1 means pelmor is faster or smaller)"
