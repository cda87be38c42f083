/*
 * Checks which service addresses are accepted as a sync origin and in which normalised form, and
 * that background sync stays idle when no origin is configured. The address check is driven by a
 * table of inputs, each with its origin or its error message. The scheduling test relies on the
 * build having no sync service and watches the sync generation for any change.
 */
#include "sync/origin.hpp"

#include <gtest/gtest.h>

#include "sync/background.hpp"

namespace tessoly::sync {
namespace {

TEST(CheckSyncOrigin, AcceptsOriginsAndNormalisesTrailingSlashes) {
  struct Case {
    const char* origin;
    const char* result;  // the normalised origin, or the message
  };
  // Surrounding blanks, including the ideographic space, and trailing slashes are removed first,
  // so "///" counts as not configured. Letter case is kept. Plain HTTP passes for localhost and
  // the IPv4 loopback address, also in its short form, but not for the IPv6 one. Where an address
  // breaks two rules, the table fixes which message wins: the scheme comes before credentials, and
  // credentials before the path.
  const Case cases[] = {
      {"https://sync.example.com", "https://sync.example.com"},
      {"  https://sync.example.com:8443//  ", "https://sync.example.com:8443"},
      {"HTTPS://Sync.Example.com", "HTTPS://Sync.Example.com"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://LOCALHOST", "http://LOCALHOST"},
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000"},
      {"", "未配置同步服务"},
      {" \u3000 ", "未配置同步服务"},
      {"///", "未配置同步服务"},
      {"sync.example.com", "同步服务地址无效"},
      {"https://", "同步服务地址无效"},
      {"https://host:99999", "同步服务地址无效"},
      {"http://sync.example.com", "同步服务必须使用 HTTPS"},
      {"http://127.0.0.2", "同步服务必须使用 HTTPS"},
      {"http://[::1]:8080", "同步服务必须使用 HTTPS"},
      {"ftp://sync.example.com", "同步服务必须使用 HTTPS"},
      {"https://user@sync.example.com", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://user:pw@sync.example.com", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://sync.example.com?", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://sync.example.com#", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://sync.example.com/api", "同步服务地址必须为 origin，不能包含路径"},
      // What the URL parser decides: an unclosed IPv6 address, bad ports and host names, the
      // loopback address written short, credentials even when empty.
      {"https://[::1", "同步服务地址无效"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://sync.example.com:80a", "同步服务地址无效"},
      {"https://sync example.com", "同步服务地址无效"},
      {"https://sync.example.com;x", "同步服务地址无效"},
      {"https:sync.example.com", "同步服务地址无效"},
      {"mailto:sync@example.com", "同步服务地址无效"},
      {"http://127.1:9000", "http://127.1:9000"},
      {"http://localhost.", "同步服务必须使用 HTTPS"},
      {"https://@sync.example.com", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://:@sync.example.com", "同步服务地址不能包含凭据、查询参数或片段"},
      {"https://sync.example.com/#", "同步服务地址不能包含凭据、查询参数或片段"},
      {"ftp://user@sync.example.com", "同步服务必须使用 HTTPS"},
      {"https://user@sync.example.com/api", "同步服务地址不能包含凭据、查询参数或片段"},
  };
  for (const auto& c : cases) {
    const auto result = check_sync_origin(c.origin);
    // One column serves for both outcomes, because an error message can never equal an accepted
    // origin.
    EXPECT_EQ(result ? *result : result.error(), c.result) << c.origin;
  }
}

TEST(ScheduleSyncAfterChange, DoesNothingWithoutAValidOrigin) {
  // With an origin present the calls below could start real work, so the test stops here if that
  // condition does not hold.
  ASSERT_FALSE(sync_service_origin());  // this build carries no sync service
  const auto before = sync_generation();
  schedule_sync_after_change(std::make_shared<FolderAppHandle>("/nonexistent"));
  start_background_sync(std::make_shared<FolderAppHandle>("/nonexistent"));
  // Both calls have to return without touching the generation, even though their folder does not
  // exist.
  EXPECT_EQ(sync_generation(), before);
}

}  // namespace
}  // namespace tessoly::sync
