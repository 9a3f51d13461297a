#include <exception>
#include <string>

#include "config/build_app_context.h"

namespace config {

// Runs build_app_context on the spans in ContextThreadData and stores the outcome in result.
// Exceptions thrown while building are caught and stored there as failures too, so none propagates
// out of the thread routine.
void* context_thread_entry(void* data) {
  auto& thread = *static_cast<ContextThreadData*>(data);
  try {
    thread.result.emplace(build_app_context(thread.files, thread.injected_script_hashes, thread.page_hashes));
  } catch (const std::exception& e) {
    thread.result.emplace(shell::failure(std::string("building the context stopped: ") + e.what()));
  } catch (...) {
    thread.result.emplace(shell::failure("building the context stopped"));
  }
  return nullptr;
}

}  // namespace config
