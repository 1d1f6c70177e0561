// Errors as values: a display text with an optional cause, and Result<T, E> to carry either a
// value or an error across component boundaries. Every component returns these; none throws out.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelmor {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // The next error down the chain, or null at its end.
  const Error* cause() const { return cause_.get(); }

  // This error's message followed by each cause's, outermost first.
  std::vector<std::string> chain() const;
  // The whole chain in one line: "outer: inner: innermost".
  std::string full_text() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// Wraps an error under a layer's own words ("loading site.kdl").
inline Error context(Error cause, std::string text) { return Error(std::move(text), std::move(cause)); }

template <class E>
struct Failure {
  E error;
};

// Marks a value as the error side of a Result: `return fail(Error("bad input"));`.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Failure<F> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  E& error() & { assert(!ok()); return std::get<1>(data_); }
  const E& error() const& { assert(!ok()); return std::get<1>(data_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& { return ok() ? value() : static_cast<T>(std::forward<U>(fallback)); }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Failure<F> failure) : error_(std::make_unique<E>(std::move(failure.error))) {}
  Result(const Result& other) : error_(other.error_ ? std::make_unique<E>(*other.error_) : nullptr) {}
  Result(Result&&) noexcept = default;
  Result& operator=(const Result& other) { *this = Result(other); return *this; }
  Result& operator=(Result&&) noexcept = default;

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E& error() & { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::unique_ptr<E> error_;
};

// Adds context to the error side of a result, leaving a value untouched.
template <class T>
Result<T> with_context(Result<T> result, std::string text) {
  if (result.ok()) return result;
  return fail(context(std::move(result).error(), std::move(text)));
}

}  // namespace pelmor

// Propagates the error of an expression of Result type; the value is discarded.
#define PELMOR_TRY_VOID(expr)                                   \
  do {                                                          \
    auto pelmor_try_result_ = (expr);                           \
    if (!pelmor_try_result_.ok())                               \
      return ::pelmor::fail(std::move(pelmor_try_result_).error()); \
  } while (0)
