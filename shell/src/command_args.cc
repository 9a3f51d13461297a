/*
 * Typed arguments are pulled out of a CommandRequest, and every problem becomes one error shape:
 * "invalid argument `key` of command `name`: reason". arg_value is the base lookup. arg_string,
 * arg_bool and arg_array add a type check on top of it, describing the value found with
 * invalid_type_text. The looked-up values are returned as pointers into the request's payload, so
 * they stay valid only while the request does. The remaining helpers fetch the calling window and
 * managed state in the same error shape.
 */
#include "shell/command_args.h"

#include "shell/app.h"

#include <string>

namespace shell {
namespace {

// Names the JSON kind and shows scalar content: a boolean in backticks, a string as dumped with
// its quotes, a number as dumped.
std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number " + value.dump();
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Any other kind, such as binary or discarded values, is reported as binary data.
    default: return "binary data";
  }
}

}  // namespace

std::string invalid_type_text(const Json& found, std::string_view expected) {
  // Example: finding 3 where "a string" was expected gives "invalid type: number 3, expected a
  // string".
  return "invalid type: " + json_kind(found) + ", expected " + std::string(expected);
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid argument `";
  text += key;
  text += "` of command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

Result<const Json*> arg_value(const CommandRequest& request, std::string_view key) {
  // A raw-bytes payload is refused before any key is looked up.
  if (std::holds_alternative<RawPayload>(request.payload)) {
    return failure(argument_error(request.name, key, "the request carried raw bytes where a JSON value was expected"));
  }
  const Json& payload = std::get<Json>(request.payload);
  // A payload that is not an object (null, an array, a scalar) yields the same missing-key error
  // as an absent key.
  if (payload.is_object()) {
    auto it = payload.find(key);
    if (it != payload.end()) return &*it;
  }
  return failure(argument_error(request.name, key, "missing required key `" + std::string(key) + "`"));
}

// Same lookup for the arguments of a named operation; the operation's name fills the command slot
// of the error text.
Result<const Json*> operation_arg(std::string_view operation, const Json& args, std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return failure(argument_error(operation, key, "missing required key `" + std::string(key) + "`"));
}

Result<std::string> arg_string(const CommandRequest& request, std::string_view key) {
  auto value = arg_value(request, key);
  if (!value) return failure(value.error());
  const Json& v = *value.value();
  if (!v.is_string()) return failure(argument_error(request.name, key, invalid_type_text(v, "a string")));
  return v.get<std::string>();
}

Result<bool> arg_bool(const CommandRequest& request, std::string_view key) {
  auto value = arg_value(request, key);
  if (!value) return failure(value.error());
  const Json& v = *value.value();
  if (!v.is_boolean()) return failure(argument_error(request.name, key, invalid_type_text(v, "a boolean")));
  return v.get<bool>();
}

Result<const Json*> arg_array(const CommandRequest& request, std::string_view key) {
  auto value = arg_value(request, key);
  // The lookup's failure already has this result type, so it is passed through unchanged.
  if (!value) return value;
  const Json& v = *value.value();
  if (!v.is_array()) return failure(argument_error(request.name, key, invalid_type_text(v, "a sequence")));
  return &v;
}

Result<std::shared_ptr<Window>> arg_webview_window(const CommandRequest& request) {
  if (!request.window) {
    // The error names the argument "window" even though no such key is read from the payload.
    return failure(argument_error(request.name, "window", "the calling web view is not a web-view window"));
  }
  return request.window;
}

Result<void*> arg_state(const CommandRequest& request, StateKey key, std::string_view arg_key) {
  // A request without an app is treated like unmanaged state, and the message names the registered
  // type to add.
  void* state = request.app ? request.app->state().find(key) : nullptr;
  if (!state) {
    return failure(argument_error(request.name, arg_key,
                                  "state not managed for field `" + std::string(arg_key) + "` on command `" +
                                      request.name + "`; use the builder's manage() to register `" +
                                      std::string(key.type_name) + "`"));
  }
  return state;
}

}  // namespace shell
