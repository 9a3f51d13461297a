// Test-only build of the program for the benchmarks that need the page's own view of time: the program's parts
// (packed page, application context, click-through state, command dispatcher) started through the shell's
// test harness, which can ask the page questions. The shipped program reads no option; this one does.
//
//   bench_probe startup            prints {"fcp_epoch_ms": <first contentful paint, ms since 1970>}
//   bench_probe script FILE        runs FILE as the body of an async function in the page, prints its result
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/testing/start_program.h"
#include "shell/testing/harness.h"

namespace {

using namespace std::chrono_literals;

constexpr char kFirstPaint[] = R"(
  const first = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  while (!first()) await new Promise((r) => setTimeout(r, 5));
  return { fcp_epoch_ms: performance.timeOrigin + first().startTime };
)";

int fail(const std::string& why) {
  std::printf("{\"error\":%s}\n", shell::Json(why).dump().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string body;
  if (mode == "startup") {
    body = kFirstPaint;
  } else if (mode == "script" && argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), {});
    if (body.empty()) return fail("empty script");
  } else {
    std::fprintf(stderr, "usage: bench_probe startup | script FILE\n");
    return 2;
  }

  auto started = host::testing::start_program();
  if (!started) return fail(started.error());
  auto& harness = *started.value();
  if (!harness.wait_for_page("tillet", 30s)) return fail("the page did not load");
  auto result = harness.eval("tillet", body, 120s);
  if (!result) return fail(result.error());
  std::printf("%s\n", result.value().dump().c_str());
  std::fflush(stdout);
  return 0;
}
