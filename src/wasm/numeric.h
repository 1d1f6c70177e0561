// Exact WebAssembly numeric semantics where C++ differs: min/max with NaN and signed zeros,
// round-to-nearest-even, checked and saturating float-to-integer conversion, bit-level sign ops.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace wasm::num {

inline float f32_of(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
inline double f64_of(std::uint64_t bits) { return std::bit_cast<double>(bits); }
inline std::uint64_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }
inline std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

template <class F>
F wasm_min(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;  // a quiet NaN
  if (a == b) return std::signbit(a) ? a : b;        // -0 is the smaller zero
  return a < b ? a : b;
}

template <class F>
F wasm_max(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

// The rounding functions of the C library return a signalling NaN unchanged; wasm wants it quiet.
template <class F>
F wasm_nearest(F a) {
  if (std::isnan(a)) return a + a;
  return std::nearbyint(a);  // the default rounding mode is to nearest, ties to even
}
template <class F>
F wasm_ceil(F a) {
  return std::isnan(a) ? a + a : std::ceil(a);
}
template <class F>
F wasm_floor(F a) {
  return std::isnan(a) ? a + a : std::floor(a);
}
template <class F>
F wasm_trunc(F a) {
  return std::isnan(a) ? a + a : std::trunc(a);
}

enum class TruncStatus { Ok, Nan, Overflow };

// Truncates toward zero into the integer type I; Nan or Overflow when not representable.
template <class I, class F>
TruncStatus trunc_checked(F x, I& out) {
  if (std::isnan(x)) return TruncStatus::Nan;
  double t = std::trunc(static_cast<double>(x));
  const double lo = std::is_signed_v<I> ? -std::ldexp(1.0, std::numeric_limits<I>::digits) : 0.0;
  const double hi = std::ldexp(1.0, std::numeric_limits<I>::digits);
  if (std::is_signed_v<I> ? (t < lo || t >= hi) : (t <= -1.0 || t >= hi)) return TruncStatus::Overflow;
  out = static_cast<I>(t);
  return TruncStatus::Ok;
}

template <class I, class F>
I trunc_sat(F x) {
  if (std::isnan(x)) return 0;
  I out;
  if (trunc_checked<I>(x, out) == TruncStatus::Ok) return out;
  return x < 0 ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
}

inline std::uint32_t rotl32(std::uint32_t v, std::uint32_t n) { return std::rotl(v, static_cast<int>(n & 31)); }
inline std::uint32_t rotr32(std::uint32_t v, std::uint32_t n) { return std::rotr(v, static_cast<int>(n & 31)); }
inline std::uint64_t rotl64(std::uint64_t v, std::uint64_t n) { return std::rotl(v, static_cast<int>(n & 63)); }
inline std::uint64_t rotr64(std::uint64_t v, std::uint64_t n) { return std::rotr(v, static_cast<int>(n & 63)); }

}  // namespace wasm::num
