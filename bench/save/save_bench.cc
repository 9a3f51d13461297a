// Times one save_state of a typical and of a large saved list against two floors: writing the same bytes to a
// new file and flushing it, and the durable replace written plainly (write a staging file, flush it, rename it
// over the file, flush the folder). Prints the times in milliseconds as JSON.
//
//   bench_save FOLDER REPETITIONS
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/testing/stand_in_app.h"
#include "store/saved_list_store.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json item(int n, std::size_t text_length) {
  std::string text = "item " + std::to_string(n) + " ";
  text.resize(text_length, 'x');
  return {{"id", "i" + std::to_string(n)},
          {"text", text},
          {"done", n % 2 == 0},
          {"createdAt", "2026-12-01T09:00:00.000Z"},
          {"completedAt", n % 2 == 0 ? json("2026-12-02T10:00:00.000Z") : json()}};
}

json tillet(int id, int items, std::size_t text_length) {
  json list = json::array();
  for (int i = 0; i < items; ++i) list.push_back(item(id * 10 + i, text_length));
  return {{"id", std::to_string(1000 + id)},
          {"startedAt", "2026-12-01T08:00:00.000Z"},
          {"celebrated", true},
          {"items", list}};
}

// The page's saved-list text: compact JSON, the state's keys in order.
std::string saved_list(int items, int archived, std::size_t text_length) {
  json archive = json::array();
  for (int t = 0; t < archived; ++t) archive.push_back(tillet(t + 1, 9, text_length));
  json state = json::object();
  state["version"] = 1;
  state["tillet"] = tillet(0, items, text_length);
  state["celebrating"] = false;
  state["archive"] = archive;
  state["past"] = json::array();
  state["folded"] = false;
  return state.dump();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool write_and_flush(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// The four steps of a durable replace and nothing else.
bool replace_durably(const std::filesystem::path& folder, const std::string& bytes) {
  const auto target = folder / "tillet.json";
  const auto staging = folder / "tillet.json.tmp";
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(staging.c_str(), target.c_str()) != 0) return false;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ok = ::fsync(dir) == 0;
  return ::close(dir) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_save FOLDER REPETITIONS\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int repetitions = std::atoi(argv[2]);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  std::filesystem::create_directories(folder / "baseline");
  std::filesystem::create_directories(folder / "floor");
  shell::testing::StandInApp app;
  store::SavedListStore store;

  struct Case {
    const char* name;
    std::string text;
    json save_ms = json::array();
    json write_ms = json::array();
    json floor_ms = json::array();
  };
  // Typical: a tillet of five items and five archived tillets; large: a full tillet and sixty archived
  // tillets of nine items, every text at the 200-character limit.
  Case cases[] = {{"typical", saved_list(5, 5, 40)}, {"large", saved_list(9, 60, 200)}};

  int file_number = 0;
  for (int r = 0; r < repetitions; ++r) {
    for (Case& c : cases) {
      auto start = Clock::now();
      if (!store.save(app, c.text)) return 1;
      c.save_ms.push_back(ms_since(start));

      const auto path = folder / "baseline" / ("copy-" + std::to_string(file_number++) + ".json");
      start = Clock::now();
      if (!write_and_flush(path, c.text)) return 1;
      c.write_ms.push_back(ms_since(start));
      std::filesystem::remove(path);

      start = Clock::now();
      if (!replace_durably(folder / "floor", c.text)) return 1;
      c.floor_ms.push_back(ms_since(start));
    }
  }
  json out = json::object();
  for (const Case& c : cases) {
    out[c.name] = {{"bytes", c.text.size()},
                   {"save_ms", c.save_ms},
                   {"write_ms", c.write_ms},
                   {"floor_ms", c.floor_ms}};
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
