// The engine's own error and result types: the engine includes nothing of pelmor, so that it can
// be tested, fuzzed and reused on its own. Every failure of decoding, linking or running is a value.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace wasm {

// What kind of failure ended an operation; traps keep the instance usable.
enum class ErrorKind {
  Malformed,      // the bytes are not a well-formed binary module
  Invalid,        // the module decodes but does not validate
  Unsupported,    // a feature this engine refuses (SIMD, threads, ...)
  Limit,          // a host-protection limit on module shape was exceeded
  Link,           // imports do not match, or an export is missing
  Trap,           // the program trapped
  OutOfFuel,      // the call used up its fuel
  Timeout,        // the call passed its deadline
  Exhausted,      // call or value stack exhausted
  Host,           // a host function failed
  Usage,          // the embedder misused the API (wrong argument count, busy instance)
};

struct Error {
  ErrorKind kind = ErrorKind::Trap;
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  const Error& error() const { assert(!ok()); return std::get<1>(data_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(failed_); return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

inline Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

}  // namespace wasm
