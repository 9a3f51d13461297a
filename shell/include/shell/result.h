// Errors as values: every fallible operation of the shell and the program returns a Result or a Status.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace shell {

// A failure: the display text that reaches the page or standard error.
struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  // REQUIRES: !ok()
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<std::monostate>;

inline Status success() { return std::monostate{}; }
inline Error failure(std::string message) { return Error{std::move(message)}; }

}  // namespace shell
