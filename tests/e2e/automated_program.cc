// The program as run_app starts it, with one difference: a WebDriver session (WebKitWebDriver) may drive its
// page. For the page's end-to-end flows in the engine that ships (page/e2e, Vitest's project webkitgtk); never
// installed. Like the program, it reads no option or setting: the driver starts it with arguments of its own,
// which it ignores.
#include "config/build_app_context.h"
#include "host/run_app.h"

namespace {

void* automated_context_entry(void* data) {
  config::context_thread_entry(data);
  auto& result = static_cast<config::ContextThreadData*>(data)->result;
  if (result && result->ok()) result->value().automation = true;
  return nullptr;
}

}  // namespace

int main() {
  host::StartupSeams seams;
  seams.context_entry = &automated_context_entry;
  host::run_app_with(seams);
}
