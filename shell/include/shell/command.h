// A command request from the page, as the shell hands it to the program's command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell {

using Json = nlohmann::json;

class App;
class Window;
using AppHandle = std::shared_ptr<App>;

// Raw bytes carried instead of JSON. Kept on purpose: the bridge sends only JSON text today, but a request may
// carry bytes, and every command answers such a request with its argument error instead of reading it as JSON.
struct RawPayload {
  std::string bytes;
};

// A command's reply: a JSON value (often null) or an error text.
struct Reply {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when !ok

  static Reply success(Json value = nullptr) { return Reply{true, std::move(value), {}}; }
  static Reply failure(std::string error) { return Reply{false, nullptr, std::move(error)}; }
  // Null on success, else the status's error text.
  static Reply from(const Status& status) { return status ? success() : failure(status.error()); }
};

struct CommandRequest {
  std::string name;
  std::variant<Json, RawPayload> payload;
  AppHandle app;
  // The window of the calling web view; null when the caller is not a web-view window.
  std::shared_ptr<Window> window;
  // Takes exactly one reply, on the main thread.
  std::function<void(Reply)> reply;
};

// Returns true when it handled the request (and has replied); false declines it without a reply, and the
// shell answers "command <name> not found".
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace shell
