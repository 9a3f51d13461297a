// Taking a command's arguments, with the shell's argument errors. Platform-free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/command.h"
#include "shell/result.h"
#include "shell/state_registry.h"
#include "shell/window.h"

namespace shell {

// The shell's argument error: names the argument's key and the command, then gives the reason.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The JSON decoder's wrong-type text: "invalid type: <what was found>, expected <expected>".
std::string invalid_type_text(const Json& found, std::string_view expected);

// The payload member `key` of a JSON-object payload. Fails with the argument error when the payload is raw
// bytes, is not an object, or has no member `key`.
Result<const Json*> arg_value(const CommandRequest& request, std::string_view key);

// Strict JSON types: a string only; true/false only; an array only.
Result<std::string> arg_string(const CommandRequest& request, std::string_view key);
Result<bool> arg_bool(const CommandRequest& request, std::string_view key);
Result<const Json*> arg_array(const CommandRequest& request, std::string_view key);

// The member `key` of a shell operation's arguments, by reference into `args` (a copy of a deeply nested value
// would recurse once per level). Fails with the argument error naming the operation when `args` is not an
// object or has no member `key`.
Result<const Json*> operation_arg(std::string_view operation, const Json& args, std::string_view key);

// The member `key` of a shell operation's arguments as a T, when `(member.*is)()` holds; an integer T must
// also hold the member's value whole.
template <class T>
Result<T> typed_operation_arg(std::string_view operation, const Json& args, std::string_view key,
                              bool (Json::*is)() const, std::string_view expected) {
  auto value = operation_arg(operation, args, key);
  if (!value) return failure(value.error());
  const Json& v = *value.value();
  if (!(v.*is)()) return failure(argument_error(operation, key, "invalid type: expected " + std::string(expected)));
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    const bool whole = v.is_number_unsigned() ? std::in_range<T>(v.get<std::uint64_t>())
                                              : v.is_number_integer() && std::in_range<T>(v.get<std::int64_t>());
    if (!whole) {
      return failure(
          argument_error(operation, key, "invalid value: " + v.dump() + ", expected " + std::string(expected)));
    }
  }
  return v.get<T>();
}

// The calling window; fails when the caller is not a web-view window.
Result<std::shared_ptr<Window>> arg_webview_window(const CommandRequest& request);

// The managed state of `key`, taken as the argument `arg_key` of the command; fails with the shell's
// state-not-managed error when none is registered.
Result<void*> arg_state(const CommandRequest& request, StateKey key, std::string_view arg_key);

}  // namespace shell
