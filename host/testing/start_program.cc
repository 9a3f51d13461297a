/*
 * Fetches the program's context and hands it with the builder to the harness, passing any context
 * failure through unchanged.
 */
#include "host/testing/start_program.h"

#include <utility>

namespace host::testing {

shell::Result<std::unique_ptr<shell::testing::Harness>> start_program(shell::Builder builder) {
  auto context = program_context();
  if (!context) return shell::failure(context.error());
  return shell::testing::Harness::start(std::move(builder), std::move(context).value());
}

}  // namespace host::testing
