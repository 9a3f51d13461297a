// Records the system calls of one save with strace and checks their order: a data folder made by the save is
// made private and flushed into its parent before any file goes into it; the text goes only to the staging
// file, made anew and private (whatever stood at its name removed first, never followed), which is flushed and
// closed before the rename; the folder is flushed after it; the saved list itself is never opened for writing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "store/testing/temp_data_home.h"

namespace {

namespace fs = std::filesystem;

// One system call parsed from a line of the strace log.
struct Call {
  std::string name;
  std::string args;    // everything between the parentheses, fds annotated with their paths (strace -y)
  std::string result;  // after " = "
};

// Runs the save-once program under strace and returns its calls in log order; -f follows child
// processes, -y shows each descriptor with its path, and -o writes the log to a file in the
// temporary root.
std::vector<Call> trace_save(const store::testing::TempDataHome& home, const std::string& text) {
  const fs::path log = home.root() / "strace.log";
  const std::string command =
      "strace -f -y -qq -o '" + log.string() +
      "' -e trace=open,openat,creat,write,writev,pwrite64,pwritev,fsync,fdatasync,sync_file_range,close,"
      "rename,renameat,renameat2,truncate,ftruncate,link,linkat,unlink,unlinkat,mkdir,mkdirat '" SAVE_ONCE_PATH "' '" +
      text + "'";
  // std::system returns a wait status, which is why it is read with WIFEXITED and WEXITSTATUS.
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  std::ifstream in(log);
  std::vector<Call> calls;
  // Each line with -f starts with a pid; the greedy argument group runs to the last ")" before " =
  // ", and lines of any other shape are skipped.
  static const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(.*)$)");
  for (std::string text_line; std::getline(in, text_line);) {
    std::smatch m;
    if (std::regex_match(text_line, m, line)) calls.push_back(Call{m[1], m[2], m[3]});
  }
  return calls;
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

TEST(SaveSyscallsTest, DataOnlyToStagingFlushBeforeRenameFolderFlushAfter) {
  static const struct {
    const char* name;
    bool folder_exists;
    const char* saved_list;  // nullptr: none yet
    const char* staging;     // nullptr: none
  } cases[] = {
      {"very first save, no folder yet", false, nullptr, nullptr},
      {"first save into an existing folder", true, nullptr, nullptr},
      {"save over a saved list", true, "{\"old\":1}", nullptr},
      {"save over a stale staging file", true, "{\"old\":1}", "partial text of a failed save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store::testing::TempDataHome home;
    if (c.folder_exists) fs::create_directories(home.folder());
    if (c.saved_list) std::ofstream(home.saved_list()) << c.saved_list;
    if (c.staging) std::ofstream(home.staging()) << c.staging;

    // The case name goes into the text, so each case saves different content.
    const std::string text = "{\"version\":1,\"case\":\"" + std::string(c.name) + "\"}";
    const std::vector<Call> calls = trace_save(home, text);
    ASSERT_FALSE(calls.empty());

    const std::string list = home.saved_list().string();
    const std::string staging = home.staging().string();
    const std::string folder = home.folder().string();
    // With -y, a descriptor is printed as N</path>, so these strings identify which file or folder
    // a call works on.
    const std::string staging_fd = "<" + staging + ">";
    const std::string folder_fd = "<" + folder + ">";
    const std::string parent_fd = "<" + home.root().string() + ">";

    // Each index stays -1 until its call is seen, so the order checks below fail for a call that
    // never happened.
    int remove_staging = -1, open_staging = -1, flush_staging = -1, close_staging = -1, rename_at = -1,
        flush_folder = -1;
    int make_folder = -1, flush_parent = -1;
    int renames = 0;
    std::size_t written = 0;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
      const Call& call = calls[i];
      const bool opens = call.name == "open" || call.name == "openat" || call.name == "creat";
      // O_EXCL and O_NOFOLLOW make the open fail if anything, a link included, already stands at
      // the staging name, rather than reusing it.
      if (opens && has(call.args, folder_fd) && has(call.args, "\"tillet.json.tmp\"")) {
        EXPECT_TRUE(has(call.args, "O_WRONLY") && has(call.args, "O_CREAT") && has(call.args, "O_EXCL") &&
                    has(call.args, "O_NOFOLLOW"))
            << call.args;
        // The mode is the last argument, so 0600 there means only the owner can read or write the
        // new file.
        EXPECT_TRUE(call.args.ends_with(", 0600")) << "created for its user alone: " << call.args;
        open_staging = i;
      }
      // The closing quote in the pattern keeps "tillet.json.tmp" from matching here.
      if (opens && has(call.args, "\"tillet.json\"")) {
        EXPECT_FALSE(has(call.args, "O_WRONLY") || has(call.args, "O_RDWR") || has(call.args, "O_CREAT") ||
                     has(call.args, "O_TRUNC"))
            << "the saved list is opened for writing: " << call.args;
      }
      if (call.name.starts_with("write") || call.name.starts_with("pwrite")) {
        // Only the first argument, the descriptor, is checked, so the text itself cannot produce a
        // match.
        EXPECT_TRUE(has(call.args.substr(0, call.args.find(", ")), staging_fd))
            << "data outside the staging file: " << call.args;
        EXPECT_TRUE(open_staging >= 0 && rename_at < 0) << call.args;
        // Adds up the byte counts the calls returned, so short writes are counted as what actually
        // went through.
        written += std::stoul(call.result);
      }
      if (call.name == "truncate" || call.name == "ftruncate") {
        // Covers both a path argument (quoted) and a descriptor annotated with the list's path.
        EXPECT_FALSE(has(call.args, list + "\"") || has(call.args, "<" + list + ">")) << call.args;
      }
      if ((call.name == "fsync" || call.name == "fdatasync") && has(call.args, staging_fd)) flush_staging = i;
      // Closed after the rename, where the descriptor shows the list's name.
      if (call.name == "close" && (has(call.args, staging_fd) || (rename_at >= 0 && has(call.args, "<" + list + ">"))))
        close_staging = i;
      // Any rename variant counts; exactly one is expected, and it must succeed.
      if (call.name.starts_with("rename")) {
        ++renames;
        EXPECT_TRUE(has(call.args, "\"tillet.json.tmp\", ") && has(call.args, "\"tillet.json\"")) << call.args;
        EXPECT_EQ(call.result, "0");
        rename_at = i;
      }
      // The last folder fsync after the rename is kept.
      if (call.name == "fsync" && has(call.args, folder_fd) && rename_at >= 0) flush_folder = i;
      if (call.name.starts_with("mkdir") && has(call.args, parent_fd) &&
          has(call.args, "\"" + home.folder().filename().string() + "\"")) {
        // 0700 keeps a newly made data folder private to its owner.
        EXPECT_TRUE(call.args.ends_with(", 0700")) << call.args;
        make_folder = i;
      }
      // Only the first parent flush after the mkdir is recorded.
      if (call.name == "fsync" && has(call.args, parent_fd) && make_folder >= 0 && flush_parent < 0) flush_parent = i;
      if (call.name.starts_with("unlink")) {
        EXPECT_TRUE(has(call.args, folder_fd) && has(call.args, "\"tillet.json.tmp\""))
            << "only the staging file is removed: " << call.args;
        // Once the staging file has been opened, no unlink may follow, so the rename target is
        // never removed behind it.
        EXPECT_LT(open_staging, 0) << "and only before it is made: " << call.args;
        remove_staging = i;
      }
      // No hard link may be made at any point.
      EXPECT_FALSE(call.name.starts_with("link")) << call.name << call.args;
    }

    if (c.folder_exists) {
      EXPECT_EQ(make_folder, -1) << "an existing folder is left alone";
    } else {
      EXPECT_GE(make_folder, 0) << "the save makes the data folder";
      EXPECT_GT(flush_parent, make_folder) << "the parent is flushed after the folder is made";
      // The folder entry must be durable before any file goes into the folder.
      EXPECT_LT(flush_parent, open_staging) << "and before the first file goes into it";
    }
    EXPECT_EQ(renames, 1);
    EXPECT_GE(open_staging, 0);
    if (c.staging) {
      EXPECT_GE(remove_staging, 0) << "a staging file left behind in the program's own folder is removed";
    } else {
      EXPECT_EQ(remove_staging, -1) << "nothing is removed where no staging file was left";
    }
    EXPECT_LT(open_staging, flush_staging) << "the staging file is flushed after it is opened";
    EXPECT_LT(flush_staging, rename_at) << "flushed before the rename";
    EXPECT_GT(close_staging, flush_staging);
    EXPECT_GT(flush_folder, rename_at) << "the folder is flushed after the rename";
    // Equality with the text size, together with the per-write descriptor check, means every byte
    // went to the staging file.
    EXPECT_EQ(written, text.size()) << "every byte goes to the staging file";

    // After the traced run, the saved list holds the new text and no staging file remains.
    std::ifstream saved(home.saved_list());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), text);
    EXPECT_FALSE(fs::exists(home.staging()));
  }
}

}  // namespace
