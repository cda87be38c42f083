#pragma once
// A sync service double of its own for each test, with the test build's origin pointed at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "sync/transport.hpp"
#include "sync_service_double.hpp"

namespace tessoly::testing {

class SyncServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_->running());
    setenv("TESSOLY_SYNC_SERVICE_ORIGIN", service_->origin().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSOLY_SYNC_SERVICE_ORIGIN");
    sync::set_sync_time_limit_for_testing(std::nullopt);
    sync::set_sync_reply_limit_for_testing(std::nullopt);
  }

  std::unique_ptr<SyncServiceDouble> service_ = std::make_unique<SyncServiceDouble>();
};

}  // namespace tessoly::testing
