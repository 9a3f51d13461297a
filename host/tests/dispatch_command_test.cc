#include "host/dispatch_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "clickthrough/click_through.h"
#include "shell/testing/stand_in_app.h"
#include "shell/testing/stand_in_window.h"
#include "store/saved_list_store.h"
#include "store/testing/temp_data_home.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using clickthrough::Region;
using shell::Json;
using shell::RawPayload;
using shell::testing::ProcessExit;
using shell::testing::StandInApp;
using shell::testing::StandInWindow;
using store::testing::TempDataHome;

// Reads in binary so bytes such as a UTF-8 byte-order mark come back unchanged; a file that cannot
// be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DispatchTest : public ::testing::Test {
 protected:
  // state and list_store are registered as raw pointers together with their release functions; the
  // fixture keeps the pointers only to inspect them.
  void SetUp() override {
    app = std::make_shared<StandInApp>();
    state = new clickthrough::ClickThrough;
    ASSERT_TRUE(
        app->state().manage(clickthrough::click_through_type_key(), state, &clickthrough::release_click_through));
    ASSERT_TRUE(app->state().manage(store::saved_list_store_type_key(), list_store, &store::release_saved_list_store));
    // Requests from the web view carry this window, and the click-through commands act on it.
    window = std::make_shared<StandInWindow>("tillet");
  }

  // Dispatches one request and records every reply it gets.
  bool dispatch(std::string name, std::variant<Json, RawPayload> payload = Json::object(), bool from_webview = true) {
    // Clearing first means replies holds only this request's replies, which only_reply and the
    // size checks rely on.
    replies.clear();
    shell::CommandRequest request;
    request.name = std::move(name);
    request.payload = std::move(payload);
    request.app = app;
    // With from_webview false the request has no window, the case that set_click_through rejects
    // as not a web-view window.
    if (from_webview) request.window = window;
    request.reply = [this](shell::Reply reply) { replies.push_back(std::move(reply)); };
    // The return value tells only whether the name was handled; replies arrive solely through the
    // callback above.
    return dispatch_command(std::move(request));
  }

  // Records a failure for any count other than one, but still returns a reference: the first
  // reply, or a static failure reply when none came, so callers can read ok and error without
  // crashing.
  const shell::Reply& only_reply() {
    EXPECT_EQ(replies.size(), 1u);
    static const shell::Reply none = shell::Reply::failure("<no reply>");
    return replies.empty() ? none : replies.front();
  }

  std::vector<Region> regions() {
    // Copies the regions out under regions_mu, so the comparison runs after the lock is released.
    std::lock_guard lock(state->regions_mu);
    return state->regions;
  }

  // Declared first, home is constructed before the other members and destroyed after them.
  TempDataHome home;
  std::shared_ptr<StandInApp> app;
  clickthrough::ClickThrough* state = nullptr;
  // Allocated at construction and handed to the app's state in SetUp along with its release
  // function.
  store::SavedListStore* list_store = new store::SavedListStore;
  std::shared_ptr<StandInWindow> window;
  std::vector<shell::Reply> replies;
};

// Every case sends a payload that satisfies all argument checks, so a handled name gets exactly
// one reply and an unhandled one gets none. Matching is exact and case-sensitive with no trimming,
// so a trailing space, a newline or an embedded NUL ("quit\0" as five bytes) all miss.
TEST_F(DispatchTest, OnlyTheSixExactNamesAreHandled) {
  static const struct {
    std::string name;
    bool handled;
  } cases[] = {
      {"quit", true},
      {"load_state", true},
      {"save_state", true},
      {"quarantine_state", true},
      {"update_regions", true},
      {"set_click_through", true},
      {"Load_state", false},
      {"LOAD_STATE", false},
      {"load_state ", false},
      {" load_state", false},
      {"load_states", false},
      {"load_stat", false},
      {"Quit", false},
      {"quit2", false},
      {"", false},
      {"load_state\n", false},
      {std::string("quit\0", 5), false},
      {"shell:window|start_dragging", false},
  };
  // The one payload carries contents, regions and ignore, so whichever command is handled finds
  // its argument.
  const Json satisfies_all = {{"contents", "x"}, {"regions", Json::array()}, {"ignore", false}};
  for (const auto& c : cases) {
    const bool handled = dispatch(c.name, satisfies_all);
    EXPECT_EQ(handled, c.handled) << '"' << c.name << '"';
    EXPECT_EQ(replies.size(), c.handled ? 1u : 0u) << '"' << c.name << '"';
  }
  // Of all the names, only "quit" reached the exit path, posting one request with code 0; "Quit"
  // and "quit2" posted nothing.
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0}) << "only the exact name quits";
}

// Each case has a missing or wrongly typed argument. The reply must name the key and the command
// in backticks and give the reason; for example, contents 12 reads "number 12". The seeded file,
// the absent staging file, the lack of window calls, the false flag and the unchanged regions show
// that no command body ran.
TEST_F(DispatchTest, ArgumentsThatCannotBeTakenGiveTheArgumentErrorAndRunNoBody) {
  static const struct {
    const char* label;
    const char* command;
    std::variant<Json, RawPayload> payload;
    const char* key;
    const char* reason;
  } cases[] = {
      {"contents missing", "save_state", Json::object(), "contents", "missing"},
      {"contents null", "save_state", Json{{"contents", nullptr}}, "contents", "null"},
      {"contents a number", "save_state", Json{{"contents", 12}}, "contents", "number 12"},
      {"contents a boolean", "save_state", Json{{"contents", true}}, "contents", "boolean"},
      {"contents an array", "save_state", Json{{"contents", Json::array({"x"})}}, "contents", "array"},
      {"contents an object", "save_state", Json{{"contents", Json{{"version", 1}}}}, "contents", "object"},
      {"contents raw bytes", "save_state", RawPayload{"{\"contents\":\"x\"}"}, "contents", "raw bytes"},
      {"payload not an object", "save_state", Json("x"), "contents", "missing"},
      {"ignore the text true", "set_click_through", Json{{"ignore", "true"}}, "ignore", "string \"true\""},
      {"ignore the number 1", "set_click_through", Json{{"ignore", 1}}, "ignore", "number 1"},
      {"ignore null", "set_click_through", Json{{"ignore", nullptr}}, "ignore", "null"},
      {"ignore missing", "set_click_through", Json{{"ignored", true}}, "ignore", "missing"},
      {"ignore raw bytes", "set_click_through", RawPayload{"true"}, "ignore", "raw bytes"},
      {"regions null", "update_regions", Json{{"regions", nullptr}}, "regions", "null"},
      {"regions an object", "update_regions", Json{{"regions", Json{{"x", 1}}}}, "regions", "object"},
      {"regions missing", "update_regions", Json::object(), "regions", "missing"},
      {"regions raw bytes", "update_regions", RawPayload{"[]"}, "regions", "raw bytes"},
      {"a region of three numbers", "update_regions", Json{{"regions", Json::array({Json::array({1, 2, 3})})}},
       "regions", "struct Region with 4 elements"},
  };
  // Seeds the list file so an erroneous save would visibly overwrite "kept".
  fs::create_directories(home.folder());
  std::ofstream(home.saved_list()) << "kept";
  {
    std::lock_guard lock(state->regions_mu);
    // Known regions let the loop show that update_regions never replaced them.
    state->regions = {Region{1, 2, 3, 4}};
  }
  for (const auto& c : cases) {
    ASSERT_TRUE(dispatch(c.command, c.payload)) << c.label;
    const shell::Reply& reply = only_reply();
    ASSERT_FALSE(reply.ok) << c.label;
    EXPECT_NE(reply.error.find(std::string("`") + c.key + "`"), std::string::npos) << c.label << ": " << reply.error;
    EXPECT_NE(reply.error.find(std::string("`") + c.command + "`"), std::string::npos)
        << c.label << ": " << reply.error;
    EXPECT_NE(reply.error.find(c.reason), std::string::npos) << c.label << ": " << reply.error;
    EXPECT_EQ(read_file(home.saved_list()), "kept") << c.label;
    // An absent staging path means no save began writing.
    EXPECT_FALSE(fs::exists(home.staging())) << c.label;
    EXPECT_TRUE(window->ignore_cursor_events_calls().empty()) << c.label;
    EXPECT_FALSE(state->enabled.load()) << c.label;
    EXPECT_EQ(regions(), std::vector<Region>{(Region{1, 2, 3, 4})}) << c.label;
  }
}

TEST_F(DispatchTest, ArgumentsAreTakenInTheProtocolOrder) {
  // The calling window comes before `ignore`.
  ASSERT_TRUE(dispatch("set_click_through", Json{{"ignore", "yes"}}, /*from_webview=*/false));
  // "yes" would also be a bad ignore, but the missing window is reported instead, so the window is
  // checked first.
  EXPECT_NE(only_reply().error.find("not a web-view window"), std::string::npos) << only_reply().error;

  // The managed state comes before `regions` and `ignore`.
  auto bare = std::make_shared<StandInApp>();
  for (const char* command : {"update_regions", "set_click_through"}) {
    replies.clear();
    // Both regions and ignore are bad, yet the reply names the unmanaged state, so the state
    // lookup comes before either argument is parsed.
    shell::CommandRequest request{command, Json{{"regions", nullptr}, {"ignore", 3}}, bare, window,
                                  [this](shell::Reply reply) { replies.push_back(std::move(reply)); }};
    ASSERT_TRUE(dispatch_command(std::move(request)));
    EXPECT_NE(only_reply().error.find("state not managed"), std::string::npos) << command << ": " << only_reply().error;
  }
}

// A load with no file yet replies null. A save writes the contents byte for byte, including a
// byte-order mark, and a load returns them as a string; empty contents give an empty file and ""
// rather than null. Quarantine moves the file into the data folder under a "tillet.corrupt." name
// and replies that path. A second quarantine finds no file and replies the OS error text.
TEST_F(DispatchTest, StoreCommandsRoundTripThroughTheFile) {
  ASSERT_TRUE(dispatch("load_state"));
  EXPECT_TRUE(only_reply().ok);
  EXPECT_TRUE(only_reply().value.is_null());

  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "\xEF\xBB\xBF{\"version\":1}"}}));
  EXPECT_TRUE(only_reply().ok);
  EXPECT_TRUE(only_reply().value.is_null());
  EXPECT_EQ(read_file(home.saved_list()), "\xEF\xBB\xBF{\"version\":1}");

  ASSERT_TRUE(dispatch("load_state"));
  EXPECT_EQ(only_reply().value, Json("\xEF\xBB\xBF{\"version\":1}"));

  ASSERT_TRUE(dispatch("save_state", Json{{"contents", ""}}));
  EXPECT_TRUE(only_reply().ok);
  EXPECT_EQ(read_file(home.saved_list()), "");
  ASSERT_TRUE(dispatch("load_state"));
  EXPECT_EQ(only_reply().value, Json(""));

  ASSERT_TRUE(dispatch("quarantine_state"));
  ASSERT_TRUE(only_reply().ok);
  ASSERT_TRUE(only_reply().value.is_string());
  const fs::path aside = only_reply().value.get<std::string>();
  EXPECT_EQ(aside.parent_path(), home.folder());
  EXPECT_TRUE(aside.filename().string().starts_with("tillet.corrupt."));
  EXPECT_TRUE(fs::exists(aside));

  ASSERT_TRUE(dispatch("quarantine_state"));
  EXPECT_EQ(only_reply().error, "No such file or directory (os error 2)");
}

// The store's error text becomes the reply. The byte \xE9 alone is not valid UTF-8, so the load
// fails. A non-empty directory at the list's path makes the save fail with the EISDIR text, and
// the directory survives.
TEST_F(DispatchTest, StoreFailuresReplyTheStoreText) {
  fs::create_directories(home.folder());
  std::ofstream(home.saved_list(), std::ios::binary) << "caf\xE9";
  ASSERT_TRUE(dispatch("load_state"));
  EXPECT_EQ(only_reply().error, "stream did not contain valid UTF-8");

  fs::remove(home.saved_list());
  fs::create_directories(home.saved_list() / "in the way");  // a folder that the rename cannot replace
  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "x"}}));
  EXPECT_EQ(only_reply().error, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(home.saved_list() / "in the way"));
}

// A list changed on disk since the program last read or wrote it is set aside before the save replaces it, and
// the reply says where; every other save replies null.
TEST_F(DispatchTest, ASaveOverAListChangedMeanwhileRepliesWhereTheChangedListWasSetAside) {
  // The first load records what the program last read, so the following save counts as unchanged
  // and replies null.
  ASSERT_TRUE(dispatch("load_state"));
  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "mine"}}));
  EXPECT_TRUE(only_reply().ok && only_reply().value.is_null()) << only_reply().error;

  // Appending from outside the program makes the file differ from what the program last wrote.
  std::ofstream(home.saved_list(), std::ios::binary | std::ios::app) << " and an edit";
  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "mine again"}}));
  ASSERT_TRUE(only_reply().ok) << only_reply().error;
  ASSERT_TRUE(only_reply().value.is_string()) << only_reply().value.dump();
  const fs::path aside = only_reply().value.get<std::string>();
  EXPECT_EQ(aside.parent_path(), home.folder());
  EXPECT_TRUE(aside.filename().string().starts_with("tillet.corrupt."));
  // The set-aside copy holds the edited file, and the list holds the new save.
  EXPECT_EQ(read_file(aside), "mine and an edit");
  EXPECT_EQ(read_file(home.saved_list()), "mine again");

  // After that save, disk matches the program's last write again, so the next save replies null.
  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "and again"}}));
  EXPECT_TRUE(only_reply().ok && only_reply().value.is_null()) << only_reply().value.dump();
}

// Commands without arguments accept any payload, even raw bytes or non-objects, and commands with
// arguments ignore unknown members. A region given as an object is read through x, y, w and h, and
// its extra id is dropped.
TEST_F(DispatchTest, ExtraMembersAndPayloadsOfCommandsWithoutArgumentsAreIgnored) {
  static const std::variant<Json, RawPayload> payloads[] = {Json{{"contents", 5}, {"x", nullptr}}, Json(nullptr),
                                                            Json::array({1}), RawPayload{"\xFF\x00"}};
  for (const auto& payload : payloads) {
    ASSERT_TRUE(dispatch("load_state", payload));
    EXPECT_TRUE(only_reply().ok) << only_reply().error;
  }
  ASSERT_TRUE(dispatch("save_state", Json{{"contents", "a"}, {"version", 2}, {"ignore", "x"}}));
  EXPECT_TRUE(only_reply().ok) << only_reply().error;
  EXPECT_EQ(read_file(home.saved_list()), "a");

  ASSERT_TRUE(dispatch("set_click_through", Json{{"ignore", true}, {"regions", 7}}));
  EXPECT_TRUE(only_reply().ok) << only_reply().error;
  // ignore true reaches the window as a single call; the stray regions member has no effect.
  EXPECT_EQ(window->ignore_cursor_events_calls(), std::vector<bool>{true});

  ASSERT_TRUE(dispatch("update_regions",
                       Json{{"regions", Json::array({Json{{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}, {"id", "p"}}})},
                            {"ignore", 1}}));
  EXPECT_TRUE(only_reply().ok) << only_reply().error;
  EXPECT_EQ(regions(), std::vector<Region>{(Region{1, 2, 3, 4})});

  // An empty array is a valid argument and clears the regions.
  ASSERT_TRUE(dispatch("update_regions", Json{{"regions", Json::array()}}));
  EXPECT_TRUE(only_reply().ok);
  EXPECT_TRUE(regions().empty());
}

// With a working loop, quit posts exit code 0, replies null and runs no cleanup.
TEST_F(DispatchTest, QuitPostsTheExitRequestAndRepliesNull) {
  ASSERT_TRUE(dispatch("quit", RawPayload{"ignored"}));
  EXPECT_TRUE(only_reply().ok);
  EXPECT_TRUE(only_reply().value.is_null());
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->cleanups(), 0);
}

TEST_F(DispatchTest, QuitWhenTheLoopIsGoneCleansUpAndExitsWithoutAReply) {
  app->fail(StandInApp::Operation::kRequestExit, "the event loop is gone");
  std::optional<int> status;
  try {
    // The return value is not checked, since the throw means dispatch does not return here.
    dispatch("quit");
  } catch (const ProcessExit& exit) {
    status = exit.code;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->cleanups(), 1);
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace host
