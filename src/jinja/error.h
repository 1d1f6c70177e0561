// Errors of the template engine as values: a kind, a detail, the template and the line.
// The engine never throws across its interface; every fallible call returns a Result.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace jinja {

enum class ErrorKind {
  InvalidOperation,
  SyntaxError,
  TemplateNotFound,
  UndefinedError,
  UnknownFilter,
  UnknownTest,
  UnknownFunction,
  UnknownMethod,
  MissingArgument,
  TooManyArguments,
  BadInclude,
  RecursionLimit,
  RuntimeError,
};

// The display name of a kind ("invalid operation", "syntax error", ...).
const char* to_string(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::InvalidOperation;
  std::string detail;
  std::string template_name;  // empty when not tied to a template
  int line = 0;               // 0 when unknown

  // "page.html:3: undefined error: 'x' is undefined"
  std::string message() const;
};

inline Error make_error(ErrorKind kind, std::string detail) { return Error{kind, std::move(detail), {}, 0}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  const Error& error() const& { assert(!ok()); return std::get<1>(data_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> data_;
};

struct Ok {};
using Status = Result<Ok>;

}  // namespace jinja
