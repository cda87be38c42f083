/*
 * Feeds a bridge raw JSON messages and compares the exact script text its page receives. A call
 * goes in through handle_message, and its reply waits on the fixture's UI queue until that queue
 * is drained. BridgeFixture::call posts and drains in one step, so tests that look at the time
 * between the two call handle_message and drain by hand. The cases go from refused messages
 * through replies from other threads, the command lane and large replies to event listeners, with
 * new_document cutting off what belonged to the page before.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "bridge_fixture.hpp"
#include "common/json_writer.hpp"
#include "shell/bridge_protocol.hpp"
#include "support/temp_dir.hpp"
#include "shell/app_config.hpp"
#include "shell/core_facilities.hpp"

namespace tessoly::shell {
namespace {

using testing::BridgeFixture;

// A facility that answers from another thread, as the updater and the dialogs do.
class ThreadFacility final : public Facility {
 public:
  // Echoes the arguments back as the result. The join means the reply has been given by the time
  // call returns, so a test sees a foreign thread without having to wait for it.
  bool call(std::string_view, const Json& args, FacilityReply reply) override {
    std::thread([args, reply] { reply(args); }).join();
    return true;
  }
};

// No reply is expected, not even a rejection. The last two cases carry a good id and a command
// that would otherwise be answered, so the token alone decides.
TEST(BridgeMessages, UntrustedMessagesAreDroppedUnanswered) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases{
      {"not JSON", "{"},
      {"not an object", "[1]"},
      {"no token", R"({"id":1,"cmd":"plugin:app|version"})"},
      {"another token", R"({"token":"guess","id":1,"cmd":"plugin:app|version"})"},
  };
  for (const auto& c : cases) {
    BridgeFixture fixture;
    fixture.bridge->handle_message(c.text);
    fixture.ui.drain();
    EXPECT_TRUE(fixture.page.scripts.empty()) << c.name;
  }
}

// A name without the plugin prefix that matches no command, case included, is "not found". A
// plugin name meets the permissions before the facilities: plugin:shell|open fails on the first,
// while plugin:tray|new passes it and fails only because no facility offers it.
TEST(BridgeMessages, RoutesAndRefusesByName) {
  const auto config = build_app_config(AssetStore(embedded_assets()));
  ASSERT_TRUE(config.has_value());
  struct Case {
    const char* name;
    std::string cmd;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"an unknown command", "no_such_command", BridgeFixture::rejected(1, "command no_such_command not found")},
      {"a command in another case", "GET_BOOT_STATE", BridgeFixture::rejected(1, "command GET_BOOT_STATE not found")},
      {"confirm is outside the permissions", "plugin:dialog|confirm",
       BridgeFixture::rejected(1, "plugin:dialog|confirm not allowed by the permissions of window main")},
      {"an unknown facility", "plugin:shell|open",
       BridgeFixture::rejected(1, "plugin:shell|open not allowed by the permissions of window main")},
      {"a permitted command no facility offers", "plugin:tray|new",
       BridgeFixture::rejected(1, "command plugin:tray|new not found")},
      {"the app version", "plugin:app|version", BridgeFixture::resolved(1, "0.7.16")},
      {"the app name", "plugin:app|name", BridgeFixture::resolved(1, "Tessoly")},
  };
  // Each case has its own bridge and page, so the id can be 1 throughout and exactly one script is
  // expected.
  for (const auto& c : cases) {
    BridgeFixture fixture;
    add_core_facilities(*fixture.bridge, *config);
    fixture.call(1, c.cmd);
    ASSERT_EQ(fixture.page.scripts.size(), 1u) << c.name;
    EXPECT_EQ(fixture.page.scripts[0], c.expected) << c.name;
  }
}

// With the right token and an id there is a caller to answer, so a malformed call is rejected
// under its own id instead of being dropped. The args of id 4 are an array, and the command name
// of id 5 is a number.
TEST(BridgeMessages, MalformedCallsWithAnIdAreRejected) {
  BridgeFixture fixture;
  fixture.bridge->handle_message(R"({"token":"test-token","id":4,"cmd":"x","args":[1]})");
  fixture.bridge->handle_message(R"({"token":"test-token","id":5,"cmd":7})");
  fixture.ui.drain();
  ASSERT_EQ(fixture.page.scripts.size(), 2u);
  EXPECT_EQ(fixture.page.scripts[0], BridgeFixture::rejected(4, "invalid args for command x: expected a JSON object"));
  EXPECT_EQ(fixture.page.scripts[1],
            BridgeFixture::rejected(5, "invalid command call: the command name must be a string"));
}

TEST(BridgeReplies, AnswerFromAnotherThreadArrivesOnTheUiThread) {
  BridgeFixture fixture;
  fixture.bridge->add_facility("updater", std::make_unique<ThreadFacility>());
  // Posted directly because call would drain the UI queue at once and hide the moment when the
  // answer exists but the page has not seen it.
  fixture.bridge->handle_message(
      R"({"token":"test-token","id":9,"cmd":"plugin:updater|check","args":{"a":1}})");
  EXPECT_TRUE(fixture.page.scripts.empty()) << "replies wait for the UI thread";
  fixture.ui.drain();
  ASSERT_EQ(fixture.page.scripts.size(), 1u);
  EXPECT_EQ(fixture.page.scripts[0], BridgeFixture::resolved(9, {{"a", 1}}));
}

TEST(BridgeReplies, RepliesToAReplacedDocumentAreDropped) {
  BridgeFixture fixture;
  fixture.bridge->handle_message(R"({"token":"test-token","id":1,"cmd":"no_such_command"})");
  // The rejection of id 1 is still undelivered here. If it ran in the new document, it could
  // settle an unrelated call there that happens to use the same id.
  fixture.bridge->new_document();
  fixture.ui.drain();
  EXPECT_TRUE(fixture.page.scripts.empty());
}

// Two queues are drained separately here: the lane, where commands run, and the UI queue, where
// replies reach the page. A command has to pass through both, a facility call only through the
// second.
TEST(BridgeCommandLane, CommandsRunOnTheLaneInOrderWhileFacilitiesAnswerAtOnce) {
  tessoly::testing::TempDir folder;
  BridgeFixture fixture;
  testing::FakeUi lane;
  fixture.bridge->set_command_lane(lane.poster());
  fixture.bridge->set_app(std::make_shared<FolderAppHandle>(folder.path()));
  const auto config = build_app_config(AssetStore(embedded_assets()));
  ASSERT_TRUE(config.has_value());
  add_core_facilities(*fixture.bridge, *config);

  // call drains the UI queue but not the lane, so ids 1 and 2 stay waiting while id 3 overtakes
  // them.
  fixture.call(1, "get_boot_state");
  fixture.call(2, "no_such_command");
  fixture.call(3, "plugin:app|version");
  ASSERT_EQ(fixture.page.scripts.size(), 1u) << "the commands wait for the lane, the facility does not";
  EXPECT_EQ(fixture.page.scripts[0], BridgeFixture::resolved(3, "0.7.16"));

  lane.drain();
  EXPECT_EQ(fixture.page.scripts.size(), 1u) << "replies still reach the page on the UI thread";
  fixture.ui.drain();
  ASSERT_EQ(fixture.page.scripts.size(), 3u);
  // Only the start is compared: the boot state came back as an object under id 1. That it precedes
  // the rejection of id 2 shows the lane keeps the order of the calls.
  EXPECT_TRUE(fixture.page.scripts[1].starts_with("window.__TESSOLY_BRIDGE__.__reply(1,true,{")) << fixture.page.scripts[1];
  EXPECT_EQ(fixture.page.scripts[2], BridgeFixture::rejected(2, "command no_such_command not found"));
}

TEST(BridgeReplies, ALargeReplyIsFetchedOnceByItsName) {
  BridgeFixture fixture;
  fixture.bridge->add_facility("updater", std::make_unique<ThreadFacility>());
  // The JSON text adds 12 characters of key, quotes and braces to the string, so the reply is over
  // kLargeReplyBytes and not merely equal to it.
  const Json large = {{"notes", std::string(kLargeReplyBytes, 'x')}};
  fixture.call(3, "plugin:updater|check", large);
  ASSERT_EQ(fixture.page.scripts.size(), 1u);
  const std::string prefix = "window.__TESSOLY_BRIDGE__.__fetchReply(3,true,\"";
  ASSERT_TRUE(fixture.page.scripts[0].starts_with(prefix)) << fixture.page.scripts[0].substr(0, 80);
  // The name is the 64 characters right after the opening quote. Rebuilding the whole script from
  // it on the next line proves that nothing was cut off.
  const auto name = fixture.page.scripts[0].substr(prefix.size(), 64);
  EXPECT_EQ(fixture.page.scripts[0], fetch_reply_script(3, true, name));
  // Asking for a wrong name must not use up the waiting reply, which the next line still gets in
  // full.
  EXPECT_FALSE(fixture.bridge->take_fetched_reply("another name"));
  EXPECT_EQ(fixture.bridge->take_fetched_reply(name), dump_compact(large));
  EXPECT_FALSE(fixture.bridge->take_fetched_reply(name)) << "handed out once";

  fixture.call(4, "plugin:updater|check", large);
  ASSERT_EQ(fixture.page.scripts.size(), 2u);
  // The second reply has not been fetched yet, so its absence afterwards is due to new_document
  // and not to an earlier take.
  fixture.bridge->new_document();
  EXPECT_FALSE(fixture.bridge->take_fetched_reply(fixture.page.scripts[1].substr(prefix.size(), 64)))
      << "a replaced document's replies go";
}

struct EventFixture : BridgeFixture {
  EventFixture() {
    config = std::make_unique<AppConfig>(*build_app_config(AssetStore(embedded_assets())));
    add_core_facilities(*bridge, *config);
  }
  // Registers a handler for sync:state and returns the event id the bridge assigned, read from the
  // reply text. In "__reply(100,true,7);" the search finds ",true,", skips its 6 characters and
  // reads up to the bracket, giving 7. The scripts are cleared so that tests see only what
  // follows.
  std::uint64_t listen(std::uint64_t handler) {
    call(100, "plugin:event|listen", {{"event", "sync:state"}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
    const auto reply = page.scripts.back();
    page.scripts.clear();
    const auto start = reply.find(",true,") + 6;
    return std::stoull(reply.substr(start, reply.find(')') - start));
  }
  std::unique_ptr<AppConfig> config;
};

TEST(BridgeEvents, EmittedEventsReachListenersUntilUnlisten) {
  EventFixture fixture;
  const auto event_id = fixture.listen(42);
  // Emitting from another thread must work, with delivery still left to the UI queue. True means
  // the event was accepted, not that someone heard it: other:event has no listener and succeeds as
  // well.
  std::thread([&] { ASSERT_TRUE(fixture.bridge->emit("sync:state", R"({"bound":false})")); }).join();
  ASSERT_TRUE(fixture.bridge->emit("other:event", "1"));
  fixture.ui.drain();
  ASSERT_EQ(fixture.page.scripts.size(), 1u);
  EXPECT_EQ(fixture.page.scripts[0],
            "window.__TESSOLY_BRIDGE__.__callback(42,{\"event\":\"sync:state\",\"id\":" + std::to_string(event_id) +
                ",\"payload\":{\"bound\":false}});");

  fixture.page.scripts.clear();
  fixture.call(101, "plugin:event|unlisten", {{"event", "sync:state"}, {"eventId", event_id}});
  // The emit still succeeds after unlisten, but the only script is the reply to unlisten itself.
  ASSERT_TRUE(fixture.bridge->emit("sync:state", "{}"));
  fixture.ui.drain();
  EXPECT_EQ(fixture.page.scripts, std::vector<std::string>{BridgeFixture::resolved(101, nullptr)});
}

TEST(BridgeEvents, ANewDocumentForgetsTheListeners) {
  EventFixture fixture;
  fixture.listen(42);
  fixture.bridge->new_document();
  ASSERT_TRUE(fixture.bridge->emit("sync:state", "{}"));
  fixture.ui.drain();
  EXPECT_TRUE(fixture.page.scripts.empty());
}

// The payload is placed inside a script, where text that is not JSON would run as code. It is
// refused at emit, before anything is queued for the page.
TEST(BridgeEvents, APayloadThatIsNotJsonIsRefused) {
  EventFixture fixture;
  fixture.listen(42);
  EXPECT_FALSE(fixture.bridge->emit("sync:state", "alert(1)"));
  fixture.ui.drain();
  EXPECT_TRUE(fixture.page.scripts.empty());
}

TEST(BridgeEvents, ListenWithoutAHandlerNamesTheKey) {
  EventFixture fixture;
  fixture.call(7, "plugin:event|listen", {{"event", "sync:state"}});
  EXPECT_EQ(fixture.page.scripts.back(),
            BridgeFixture::rejected(7, "invalid args `handler` for command `plugin:event|listen`: command "
                                       "plugin:event|listen missing required key handler"));
}

}  // namespace
}  // namespace tessoly::shell
