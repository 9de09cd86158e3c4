#pragma once

#include <string>
#include <utility>
#include <variant>

namespace skevo {

// A failure text as the front end sees it: the error value of a command.
struct Error {
  std::string text;
};

// A value or the text of the step that failed. Commands never throw across the
// bridge; an exception inside a command body is a fault, not an answer.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }

  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

// Commands answer JSON text.
using Answer = Result<std::string>;

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace skevo
