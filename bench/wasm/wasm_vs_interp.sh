#!/usr/bin/env bash
# Compute-heavy modules (an FNV hash over a 4 MiB buffer, recursive fib) run by our engine and
# by wabt's wasm-interp on the same bytes; prints each time and the speed ratio.
set -euo pipefail
build=${1:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/hash.c" <<'C'
static unsigned char buf[4 << 20];
int run(void) {
  for (unsigned i = 0; i < sizeof buf; i++) buf[i] = (unsigned char)(i * 7 + (i >> 9));
  unsigned h = 2166136261u;
  for (int round = 0; round < 4; round++)
    for (unsigned i = 0; i < sizeof buf; i++) { h ^= buf[i]; h *= 16777619u; }
  return (int)h;
}
C
cat > "$work/fib.c" <<'C'
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int run(void) { return fib(30); }
C
for m in hash fib; do
  clang --target=wasm32 -O2 -nostdlib -Wl,--no-entry -Wl,--export=run -o "$work/$m.wasm" "$work/$m.c"
  read -r ours_result ours < <("$build/bench/wasm/wasm_run" "$work/$m.wasm")
  t0=$(date +%s.%N)
  theirs_out=$(wasm-interp "$work/$m.wasm" --run-all-exports)
  t1=$(date +%s.%N)
  theirs=$(echo "$t1 - $t0" | bc -l)
  echo "$m: pelmor wasm ${ours}s (result $ours_result), wasm-interp ${theirs}s ($theirs_out)," \
       "ratio $(echo "scale=2; $theirs / $ours" | bc -l)x"
done
