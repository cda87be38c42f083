/*
 * Tests the updater facility through the bridge, with the network and the installer replaced by
 * UpdaterOperations built in each test. A call enters on the UI side and the facility hands its
 * work to the fixture's task list. run_tasks then performs that work and drains the UI queue, so
 * the page gets the replies and progress callbacks. An install refers to a release by the rid an
 * earlier check returned, so a check has to come first.
 */
#include "shell/updater_facility.hpp"

#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "common/json_writer.hpp"
#include "shell/app_config.hpp"
#include "shell/core_facilities.hpp"

namespace tessoly::shell {
namespace {

using testing::BridgeFixture;

update::Release sample_release() {
  return update::Release{"0.8.0", "修复若干问题", "2026-12-01T00:00:00Z", "https://example.invalid/tessoly", "sig"};
}

// Adds the updater to the bridge with a task runner that only stores the work. Tests can therefore
// see whether work was scheduled, and nothing runs until run_tasks.
struct UpdaterFixture : BridgeFixture {
  explicit UpdaterFixture(UpdaterOperations operations) {
    bridge->add_facility("updater",
                         make_updater_facility(*bridge, {"https://example.invalid/latest.json", "key", "0.7.16", "/x"},
                                               [this](std::function<void()> task) { tasks.push_back(std::move(task)); },
                                               std::move(operations)));
  }
  // A task must not schedule another one, because that would grow the vector while the loop walks
  // it. The drain comes last since the tasks leave their replies on the UI queue.
  void run_tasks() {
    for (auto& task : tasks) task();
    tasks.clear();
    ui.drain();
  }
  std::vector<std::function<void()>> tasks;
};

// Builds operations with a fixed outcome: check returns the given release, and the install reports
// the events in order before returning the outcome. The lambdas hold copies, so the result can
// outlive the arguments. Leaving out the outcome gives a default Status, which the tests use as
// success.
UpdaterOperations finding(std::optional<update::Release> release, std::vector<update::UpdateEvent> events = {},
                          Status outcome = {}) {
  UpdaterOperations operations;
  operations.check = [release](const update::UpdateSettings&, update::Timeout) {
    return Result<std::optional<update::Release>>(release);
  };
  operations.download_and_install = [events, outcome](const update::UpdateSettings&, const update::Release&,
                                                      const update::ProgressFn& on_event, update::Timeout) {
    for (const auto& event : events) on_event(event);
    return outcome;
  };
  return operations;
}

TEST(UpdaterFacility, CheckWithoutAnUpdateAnswersNull) {
  UpdaterFixture fixture(finding(std::nullopt));
  fixture.call(1, "plugin:updater|check", {{"timeout", 15000}});
  // call has already drained the UI queue, so an empty page means the check itself is still
  // waiting in tasks.
  EXPECT_TRUE(fixture.page.scripts.empty()) << "the check runs off the UI thread";
  fixture.run_tasks();
  EXPECT_EQ(fixture.page.scripts, std::vector<std::string>{BridgeFixture::resolved(1, nullptr)});
}

TEST(UpdaterFacility, ACheckFailureRejectsWithItsMessage) {
  UpdaterOperations operations;
  // Only check is set, since this test never gets as far as an install. The text given to fail
  // must reach the page unchanged.
  operations.check = [](const update::UpdateSettings&, update::Timeout) -> Result<std::optional<update::Release>> {
    return fail("error sending request");
  };
  UpdaterFixture fixture(operations);
  fixture.call(1, "plugin:updater|check");
  fixture.run_tasks();
  EXPECT_EQ(fixture.page.scripts, std::vector<std::string>{BridgeFixture::rejected(1, "error sending request")});
}

TEST(UpdaterFacility, InstallReportsStartedProgressFinishedThenResolves) {
  UpdaterFixture fixture(
      finding(sample_release(), {update::Started{300}, update::Progress{100}, update::Progress{200}, update::Finished{}}));
  fixture.call(1, "plugin:updater|check");
  fixture.run_tasks();
  ASSERT_EQ(fixture.page.scripts.size(), 1u);
  // The reply joins two sources: currentVersion comes from the settings given to the facility, the
  // rest from the release. The signature and the download address are not passed to the page. The
  // rid of 1 is what the install below sends back.
  const Json update{{"body", "修复若干问题"}, {"currentVersion", "0.7.16"}, {"date", "2026-12-01T00:00:00Z"},
                    {"rid", 1},           {"version", "0.8.0"}};
  EXPECT_EQ(fixture.page.scripts[0], BridgeFixture::resolved(1, update));

  fixture.page.scripts.clear();
  fixture.call(2, "plugin:updater|download_and_install", {{"onEvent", 50}, {"rid", 1}, {"timeout", 120000}});
  fixture.run_tasks();
  // Progress goes to the callback whose id the page sent as onEvent, here 50, and not through
  // __reply. The promise of call 2 is settled once, after the last event.
  const auto channel = [](const Json& value) { return "window.__TESSOLY_BRIDGE__.__callback(50," + dump_compact(value) + ");"; };
  EXPECT_EQ(fixture.page.scripts,
            (std::vector<std::string>{
                channel({{"event", "Started"}, {"data", {{"contentLength", 300}}}}),
                channel({{"event", "Progress"}, {"data", {{"chunkLength", 100}}}}),
                channel({{"event", "Progress"}, {"data", {{"chunkLength", 200}}}}),
                channel({{"event", "Finished"}}),
                BridgeFixture::resolved(2, nullptr),
            }));
}

// Events already reported stay delivered when the install fails, and the rejection follows them.
// An unknown download size reaches the page as null instead of being left out. The call also shows
// that timeout may be omitted.
TEST(UpdaterFacility, AFailedInstallRejectsAfterItsEvents) {
  UpdaterFixture fixture(finding(sample_release(), {update::Started{std::nullopt}}, fail("签名校验失败")));
  fixture.call(1, "plugin:updater|check");
  fixture.run_tasks();
  fixture.page.scripts.clear();
  fixture.call(2, "plugin:updater|download_and_install", {{"onEvent", 50}, {"rid", 1}});
  fixture.run_tasks();
  EXPECT_EQ(fixture.page.scripts,
            (std::vector<std::string>{
                "window.__TESSOLY_BRIDGE__.__callback(50,{\"data\":{\"contentLength\":null},\"event\":\"Started\"});",
                BridgeFixture::rejected(2, "签名校验失败")}));
}

TEST(UpdaterFacility, AClosedOrUnknownUpdateCannotBeInstalled) {
  UpdaterFixture fixture(finding(sample_release()));
  const auto config = build_app_config(AssetStore(embedded_assets()));
  ASSERT_TRUE(config.has_value());
  // Needed for plugin:resources|close, which is how the page lets go of a rid handed out by the
  // updater.
  add_core_facilities(*fixture.bridge, *config);
  fixture.call(1, "plugin:updater|check");
  fixture.run_tasks();
  fixture.page.scripts.clear();
  // The first close makes rid 1 invalid. The second finds nothing and still answers null, so the
  // page need not track what it has closed.
  fixture.call(10, "plugin:resources|close", {{"rid", 1}});
  fixture.call(11, "plugin:resources|close", {{"rid", 1}});
  EXPECT_EQ(fixture.page.scripts,
            (std::vector<std::string>{BridgeFixture::resolved(10, nullptr), BridgeFixture::resolved(11, nullptr)}))
      << "closing twice is no error";
  fixture.page.scripts.clear();
  fixture.call(2, "plugin:updater|download_and_install", {{"onEvent", 50}, {"rid", 1}});
  fixture.call(3, "plugin:updater|download_and_install", {{"onEvent", 50}, {"rid", 99}});
  fixture.call(4, "plugin:updater|download_and_install", {{"rid", 1}});
  // The refusals arrive without run_tasks, so the arguments are checked before any work is
  // scheduled. Call 4 also names the closed rid 1 but is told about onEvent, so the channel is
  // checked before the resource.
  EXPECT_TRUE(fixture.tasks.empty()) << "nothing is downloaded";
  EXPECT_EQ(fixture.page.scripts,
            (std::vector<std::string>{
                BridgeFixture::rejected(2, "resource id 1 is invalid"),
                BridgeFixture::rejected(3, "resource id 99 is invalid"),
                BridgeFixture::rejected(
                    4, "invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a channel"),
            }));
}

}  // namespace
}  // namespace tessoly::shell
