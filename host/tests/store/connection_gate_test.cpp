// The connection gate: shared holds side by side, an exclusive hold that bars new holders at once
// and waits for the current ones, bounded waits that end with the "in use" message, and the same
// between two processes.
#include "store/connection_gate.hpp"

#include <gtest/gtest.h>

#include <future>

#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tessoly::store {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ParentLink;
using testing::TempDir;

// Bounds the waits that are expected to run out, so a refusal costs a test 50 ms and not the
// default wait.
constexpr auto kShortWait = 50ms;

std::filesystem::path database_in(const TempDir& dir) { return dir.path() / kDatabaseFileName; }

// Probes the gate without keeping it: an exclusive hold gained here ends with the local variable
// on return. An empty optional means that someone else holds the gate, which is a normal answer;
// an error fails the test.
bool can_close(const std::filesystem::path& database) {
  auto gate = ConnectionGate::try_close(database);
  EXPECT_TRUE(gate) << gate.error();
  return gate && gate->has_value();
}

TEST(ConnectionGate, SharedHoldsCoexistAndKeepTheGateFromClosing) {
  TempDir dir;
  const auto db = database_in(dir);
  auto first = ConnectionGate::hold(db);
  auto second = ConnectionGate::hold(db, kShortWait);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(can_close(db));
  // Letting go of one of two shared holds isn't enough; the gate can be closed only after the
  // second release too.
  first->release();
  EXPECT_FALSE(can_close(db));
  second->release();
  EXPECT_TRUE(can_close(db));
  // The gate's file stays on disk after the last hold has ended.
  EXPECT_TRUE(std::filesystem::exists(connection_gate_path(db)));
}

TEST(ConnectionGate, AClosedGateRefusesNewHoldersAfterABoundedWait) {
  TempDir dir;
  const auto db = database_in(dir);
  auto closed = ConnectionGate::try_close(db);
  ASSERT_TRUE(closed && closed->has_value());
  auto refused = ConnectionGate::hold(db, kShortWait);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDataInUseMessage);
  // Emptying the optional destroys the exclusive hold, which opens the gate again for the hold
  // below.
  closed->reset();
  EXPECT_TRUE(ConnectionGate::hold(db, kShortWait));
}

// Both holds start out shared, and `restore` then turns its own into an exclusive one. That has
// two stages: newcomers are barred first, then the call waits until `current` is gone.
TEST(ConnectionGate, ClosingBarsNewHoldersAtOnceAndWaitsForTheCurrentOnes) {
  TempDir dir;
  const auto db = database_in(dir);
  auto current = ConnectionGate::hold(db);
  auto restore = ConnectionGate::hold(db);
  ASSERT_TRUE(current && restore);
  // close_to_others blocks until `current` is released further down, so it needs a thread of its
  // own; launch::async rules out a deferred run that would only start at get().
  auto closing = std::async(std::launch::async, [&] { return restore->close_to_others(); });

  // Once the restore waits, a newcomer is refused although the gate is still held shared.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool newcomer_refused = false;
  while (!newcomer_refused && std::chrono::steady_clock::now() < deadline) {
    // A hold gained before the other thread has barred the gate is a temporary that ends with this
    // statement, so the polling itself doesn't keep the gate shared.
    newcomer_refused = !ConnectionGate::hold(db, 1ms);
  }
  EXPECT_TRUE(newcomer_refused);
  current->release();
  // Waits for the closing thread, so it has to come after the release above; the other way round,
  // the closing would wait for a hold that is never let go.
  const auto closed = closing.get();
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_TRUE(restore->exclusive());
  EXPECT_FALSE(ConnectionGate::hold(db, kShortWait));
  restore->release();
  EXPECT_TRUE(ConnectionGate::hold(db, kShortWait));
}

// A closing that times out changes nothing for good: `restore` is back to a plain shared hold and
// newcomers get in again. Its shared hold must still be released before the gate can close.
TEST(ConnectionGate, AHolderThatStaysEndsTheClosingWithTheMessageAndTheHoldStaysShared) {
  TempDir dir;
  const auto db = database_in(dir);
  auto stays = ConnectionGate::hold(db);
  auto restore = ConnectionGate::hold(db);
  ASSERT_TRUE(stays && restore);
  const auto closed = restore->close_to_others(kShortWait);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), kDataInUseMessage);
  EXPECT_FALSE(restore->exclusive());
  EXPECT_TRUE(ConnectionGate::hold(db, kShortWait)) << "the turnstile was let go";
  stays->release();
  EXPECT_FALSE(can_close(db)) << "the failed restore still holds it shared";
  restore->release();
  EXPECT_TRUE(can_close(db));
}

// The child holds the gate simply by having the database open, so open_db takes a shared hold for
// as long as its connection lives.
TEST(ConnectionGate, AConnectionOfAnotherProcessKeepsTheGateFromClosing) {
  TempDir dir;
  FolderAppHandle app(dir.path() / "app");
  const auto db = *database_path(app);
  ChildProcess child([&](const ParentLink& parent) {
    auto conn = open_db(app);
    parent.send(conn ? "open" : conn.error());
    parent.wait_until_told_to_stop();
    return 0;
  });
  ASSERT_TRUE(child.started());
  // The line arrives only after the child's open_db has returned, so the checks below can't run
  // too early. If opening fails, the error text comes instead and shows up in the failure.
  ASSERT_EQ(child.read_line(), "open");

  EXPECT_FALSE(can_close(db));
  auto restore = ConnectionGate::hold(db);
  ASSERT_TRUE(restore);
  const auto closed = restore->close_to_others(kShortWait);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), kDataInUseMessage);

  child.tell_to_stop();
  EXPECT_EQ(child.wait(), 0);
  // The same hold can try again after a timeout, and succeeds now that the child process has
  // ended.
  EXPECT_TRUE(restore->close_to_others(kShortWait));
}

}  // namespace
}  // namespace tessoly::store
