/*
 * Drives the client's request functions over real loopback HTTP against a service double that each
 * test owns. Tests queue a scripted Fault for a path or let the double answer by its own rules,
 * then compare the value or the error text exactly. send_sync_request yields plain JSON, while
 * fetch_pull_page and fetch_initialization_status also demand the shape of their record. A queued
 * fault serves one request, so every table case must send exactly one or its fault would reach the
 * next case. Other tests read the double's recorded requests to see what was sent, or that nothing
 * was. Changes to the origin and the time limit are undone by the fixture's TearDown.
 */
#include "sync/transport.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "common/json_writer.hpp"
#include "sync_service_fixture.hpp"

namespace tessoly::sync {
namespace {

using testing::Fault;

// Flattens a result into one line that a table can hold, such as "ok [1]" or "c | m | -6". The
// third part appears only when the error carries a server time, so an expected "c | m" also
// asserts that there is none.
std::string outcome(const SyncResult<Json>& result) {
  if (result) return "ok " + dump_compact(*result);
  std::string text = result.error().code + " | " + result.error().message;
  if (result.error().server_time) text += " | " + std::to_string(*result.error().server_time);
  return text;
}

class TransportTest : public testing::SyncServiceTest {};

TEST_F(TransportTest, MapsRepliesToValuesAndErrors) {
  struct Case {
    const char* name;
    // Part of the case because the path affects the result: a 404 with HTML on /init/start asks
    // for a service upgrade, while on /push it is just an invalid reply.
    const char* path;  // under the sync base
    Fault fault;
    const char* expected;
  };
  // The cases pin which member wins. An object under "error" is used in place of the top level for
  // the code, even if its code is not text; with no usable code, 401 becomes token_expired and
  // other statuses sync_error. An empty code is still a code and stays. A serverTime at the top
  // hides the one in "error" even when it is a fraction and is dropped. A body that is not JSON
  // gives local_error whatever the status.
  const Case cases[] = {
      {"401 with only a message", "/state", Fault::reply(401, R"({"message":"m"})"), "token_expired | m"},
      {"403 with only a message", "/state", Fault::reply(403, R"({"message":"m"})"), "sync_error | m"},
      {"serverTime at the top", "/state", Fault::reply(400, R"({"error":{"code":"clock_skew","message":"m"},"serverTime":5})"),
       "clock_skew | m | 5"},
      {"serverTime inside error", "/state", Fault::reply(400, R"({"error":{"code":"c","message":"m","serverTime":-6}})"), "c | m | -6"},
      {"serverTime inside error.details", "/state", Fault::reply(400, R"({"error":{"code":"c","details":{"serverTime":7}}})"),
       "c | 同步请求失败 | 7"},
      {"a fraction at the top hides an integer in error", "/state",
       Fault::reply(400, R"({"serverTime":1.5,"error":{"code":"c","message":"m","serverTime":8}})"), "c | m"},
      {"serverTime 2^63", "/state", Fault::reply(400, R"({"serverTime":9223372036854775808,"code":"c"})"), "c | 同步请求失败"},
      {"error as text, code at the top", "/state", Fault::reply(400, R"({"error":"x","code":"top","message":"tm"})"), "top | tm"},
      {"a code in error that is not text hides the top one", "/state", Fault::reply(401, R"({"error":{"code":5},"code":"top"})"),
       "token_expired | 同步请求失败"},
      {"an empty code stays", "/state", Fault::reply(400, R"({"code":""})"), " | 同步请求失败"},
      {"an array body has no members", "/state", Fault::reply(400, "[1]"), "sync_error | 同步请求失败"},
      {"502 HTML", "/state", Fault::reply(502, "<html>bad gateway</html>"), "local_error | 同步服务响应格式无效"},
      {"404 HTML on /init/start", "/init/start", Fault::reply(404, "<html></html>"),
       "local_error | 同步服务不支持首次上传恢复，请先升级同步服务"},
      {"404 HTML elsewhere", "/push", Fault::reply(404, "<html></html>"), "local_error | 同步服务响应格式无效"},
      {"404 JSON on /init/start", "/init/start", Fault::reply(404, "{}"), "sync_error | 同步请求失败"},
      {"200 with an empty body", "/state", Fault::reply(200, ""), "local_error | 同步服务响应格式无效"},
      {"200 with white space around the value", "/state", Fault::reply(200, " \n[1] \t"), "ok [1]"},
      {"204", "/push", Fault::reply(204, ""), "ok null"},
      {"302 with JSON is not followed", "/state", Fault::reply(302, R"({"message":"moved"})"), "sync_error | moved"},
      {"302 with HTML", "/state", Fault::reply(302, "<a>moved</a>"), "local_error | 同步服务响应格式无效"},
      {"closed before the status", "/state", Fault::close_before_status(), "network_error | 无法连接同步服务，请检查网络后重试"},
  };
  for (const auto& c : cases) {
    // The double matches the full path, so the base is joined on here, while the request passes
    // base and path separately.
    service_->fail_next(std::string(kSyncBase) + c.path, c.fault);
    EXPECT_EQ(outcome(send_sync_request(HttpMethod::Post, kSyncBase, c.path, "tok", Json::object())), c.expected) << c.name;
  }
}

TEST_F(TransportTest, RecordRepliesAndTheirEmptyForms) {
  const std::string start = std::string(kSyncBase) + "/init/start";
  service_->fail_next(start, Fault::reply(204, ""));
  // A 204 reads as null, which send_sync_request accepts as "ok null". No record can be made from
  // null, so this call fails, with a different text from the one for a body that does not parse.
  auto empty = fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/start", "tok", Json::object());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (SyncError{"local_error", "同步响应格式无效", std::nullopt}));

  // Valid JSON, but 1.5 is no batch count, so the error speaks of the data and not of the format.
  service_->fail_next(start, Fault::reply(200, R"({"sessionId":"s","status":"active","batchCount":1.5,"received":[]})"));
  auto shape = fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/start", "tok", Json::object());
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().message, "同步服务响应数据无效");

  // A record may also come as an array with its members by position: session id, status, batch
  // count, received indexes.
  service_->fail_next(start, Fault::reply(200, R"(["s","completed",2,[0,1]])"));
  auto status = fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/start", "tok", Json::object());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->received, (std::vector<std::uint64_t>{0, 1}));

  service_->fail_next(std::string(kSyncBase) + "/pull", Fault::reply(204, ""));
  auto page = fetch_pull_page("/pull?cursor=0&limit=500", "tok");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, "同步响应格式无效");
}

TEST_F(TransportTest, APullPageIsReadFromItsTextAsItsParsedValueWasRead) {
  struct Case {
    const char* name;
    Fault fault;
    const char* expected;
  };
  // Two messages divide the failures: 格式无效 for text that is not one whole JSON value, 数据无效 for
  // JSON of the wrong shape. Numbers count as written, so 5.0 is refused although it equals 5, and
  // 9223372036854775808 is one more than a signed 64-bit cursor can hold. Unknown members such as
  // "extra" are ignored.
  const Case cases[] = {
      {"object form", Fault::reply(200, R"({"changes":[],"nextCursor":5,"hasMore":false,"extra":{"a":[1]}})"), "ok 5 0"},
      {"array form with white space", Fault::reply(200, " [[],7,true]\n"), "ok 7 1"},
      // As the parsed reply was read: a member named twice counts by its last occurrence, and an
      // earlier one is skipped unread.
      {"a member named twice", Fault::reply(200, R"({"changes":[],"nextCursor":5,"nextCursor":6,"hasMore":false})"),
       "ok 6 0"},
      {"a member of a change named twice, the first invalid",
       Fault::reply(200, R"({"changes":[{"entity":"task","id":"t","updatedAt":"x","updatedAt":1,"deviceId":"d","data":{}}],)"
                         R"("nextCursor":5,"nextCursor":6,"hasMore":false})"),
       "ok 6 0 task t 1 d {}"},
      {"an invalid page member before a valid one",
       Fault::reply(200, R"({"changes":[{"entity":5}],"hasMore":"no","changes":[],"nextCursor":5.5,"nextCursor":6,"hasMore":true})"),
       "ok 6 1"},
      {"a valid member before an invalid one",
       Fault::reply(200, R"({"changes":[],"nextCursor":6,"hasMore":false,"nextCursor":6.0})"), "local_error | 同步服务响应数据无效"},
      {"a change's member named twice, the last invalid",
       Fault::reply(200, R"({"changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":{},"id":7}],)"
                         R"("nextCursor":5,"hasMore":false})"),
       "local_error | 同步服务响应数据无效"},
      {"a member named twice inside data keeps its last value",
       Fault::reply(200, R"({"changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":{"a":{"x":[1]},"b":2,"a":3}}],)"
                         R"("nextCursor":5,"hasMore":false})"),
       "ok 5 0 task t 1 d {\"a\":3,\"b\":2}"},
      {"text after the value", Fault::reply(200, R"({"changes":[],"nextCursor":5,"hasMore":false} x)"),
       "local_error | 同步服务响应格式无效"},
      {"an empty body", Fault::reply(200, ""), "local_error | 同步服务响应格式无效"},
      {"a cursor of 2^63", Fault::reply(200, R"({"changes":[],"nextCursor":9223372036854775808,"hasMore":false})"),
       "local_error | 同步服务响应数据无效"},
      {"a cursor written 5.0", Fault::reply(200, R"({"changes":[],"nextCursor":5.0,"hasMore":false})"),
       "local_error | 同步服务响应数据无效"},
      {"a key in another letter case", Fault::reply(200, R"({"changes":[],"nextCursor":5,"HasMore":false})"),
       "local_error | 同步服务响应数据无效"},
      {"a change without its data", Fault::reply(200, R"({"changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d"}],"nextCursor":5,"hasMore":false})"),
       "local_error | 同步服务响应数据无效"},
      {"401 with an error", Fault::reply(401, R"({"error":{"code":"unauthorized","message":"m"}})"), "unauthorized | m"},
      {"502 HTML", Fault::reply(502, "<html>bad gateway</html>"), "local_error | 同步服务响应格式无效"},
  };
  for (const auto& c : cases) {
    // Queued without the query that the request below carries, because the double looks faults up
    // by the bare path.
    service_->fail_next(std::string(kSyncBase) + "/pull", c.fault);
    const auto page = fetch_pull_page("/pull?cursor=0&limit=500", "tok");
    // "ok 5 0" means next_cursor 5 and has_more false, since std::to_string prints a bool as 0 or
    // 1. Each change then adds its entity, id, time, device and data.
    std::string got = page ? "ok " + std::to_string(page->next_cursor) + " " + std::to_string(page->has_more)
                           : page.error().code + " | " + page.error().message;
    // Falls back to an empty list, so a failed page is never dereferenced. The conditional yields
    // a temporary that the range-for keeps alive until the loop ends.
    for (const auto& change : page ? page->changes : std::vector<SyncChange>{}) {
      got += " " + std::string(change.entity.text()) + " " + change.id + " " + std::to_string(change.updated_at) + " " + change.device_id + " " +
             dump_compact(change.data);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(TransportTest, SendsOnlyItsOwnHeadersAndTheCompactBody) {
  Json body = {{"username", "ann\u00e9"}, {"deviceId", "d"}, {"password", "p w"}};
  ASSERT_TRUE(send_sync_request(HttpMethod::Post, kAccountBase, "/register", "", body));
  service_->add_user("u", "p");
  ASSERT_TRUE(send_sync_request(HttpMethod::Post, kAccountBase, "/logout", "tok", std::nullopt));
  // A body above curl's own threshold for "Expect: 100-continue".
  Json big = {{"changes", Json::array()}, {"pad", std::string(2 * 1024 * 1024, 'x')}};
  (void)send_sync_request(HttpMethod::Post, kSyncBase, "/push", "tok", big);
  (void)send_sync_request(HttpMethod::Get, kSyncBase, "/pull?cursor=-3&limit=500", "tok", std::nullopt);

  const auto requests = service_->requests();
  // Stops the test before the indexes below could run past the end, and shows that no call sent an
  // extra request.
  ASSERT_EQ(requests.size(), 4u);
  // The set compares names exactly, so the letter case is pinned too, and a library default such
  // as User-Agent or Expect would fail.
  const std::set<std::string> allowed = {"Host", "Accept", "Authorization", "Content-Type", "Content-Length"};
  for (const auto& request : requests) {
    for (const auto& [name, value] : request.headers) EXPECT_TRUE(allowed.contains(name)) << request.target << ": " << name;
  }
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v1/auth/register");
  EXPECT_EQ(requests[0].body, "{\"deviceId\":\"d\",\"password\":\"p w\",\"username\":\"ann\xc3\xa9\"}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // An empty token means no Authorization header at all, not an empty "Bearer".
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

  EXPECT_EQ(requests[1].target, "/api/v1/auth/logout");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
  // A POST given std::nullopt has no body, so it must not announce a content type either.
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[1].body, "");

  EXPECT_EQ(requests[2].body, dump_compact(big));
  EXPECT_EQ(requests[3].method, "GET");
  EXPECT_EQ(requests[3].target, "/api/v1/tessoly/sync/pull?cursor=-3&limit=500");
  EXPECT_EQ(requests[3].header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[3].header("Content-Length"), std::nullopt);
}

TEST_F(TransportTest, AStalledBodyEndsAtTheTimeLimit) {
  set_sync_time_limit_for_testing(std::chrono::milliseconds(1500));  // room for a busy machine to deliver the head
  service_->fail_next(std::string(kSyncBase) + "/state", Fault::stall_after_headers());
  // The status line has already arrived when the limit strikes, so the result is an invalid reply,
  // not the network_error of a connection closed before its status. A limit too short for the head
  // could turn this into the other error.
  EXPECT_EQ(outcome(send_sync_request(HttpMethod::Get, kSyncBase, "/state", "tok", std::nullopt)),
            "local_error | 同步服务响应格式无效");
}

TEST_F(TransportTest, NoServiceOrNoOrigin) {
  // A port that was free a moment ago: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets bind choose a free one, and getsockname reads it back. The socket never
  // listens, so a connection to that port is refused once it is closed.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  // The port is in network byte order, so ntohs must convert it before it is printed. This
  // replaces the origin that SetUp set.
  setenv("TESSOLY_SYNC_SERVICE_ORIGIN", ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
  EXPECT_EQ(outcome(send_sync_request(HttpMethod::Get, kSyncBase, "/state", "", std::nullopt)),
            "network_error | 无法连接同步服务，请检查网络后重试");

  setenv("TESSOLY_SYNC_SERVICE_ORIGIN", "http://sync.example.com", 1);
  EXPECT_EQ(outcome(send_sync_request(HttpMethod::Get, kSyncBase, "/state", "", std::nullopt)),
            "local_error | 同步服务必须使用 HTTPS");
  // The double kept running throughout, so an empty list shows that neither request fell back to
  // it.
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace tessoly::sync

namespace tessoly::sync {
namespace {

// The double keeps one latest change per record by the client's last-writer rule, so the later
// parts of sync can be tested against it.
TEST_F(TransportTest, TheDoublesFeedKeepsTheLastWriter) {
  service_->add_user("ann", "pw");
  const auto login = send_sync_request(HttpMethod::Post, kAccountBase, "/login", "", Json{{"username", "ann"}, {"password", "pw"}});
  ASSERT_TRUE(login);
  const std::string token = (*login)["token"];
  // Builds a change as it travels in a request; only the id, the time and the device vary, which
  // are what the last-writer rule is tested on.
  const auto change = [](const char* id, std::int64_t at, const char* device) {
    return sync_change_to_value(SyncChange{"task", id, at, std::nullopt, device, Json::object()});
  };
  auto pushed = send_sync_request(HttpMethod::Post, kSyncBase, "/push", token,
                                  Json{{"changes", {change("a", 5, "d1"), change("b", 1, "d1")}}, {"deviceId", "d1"}});
  ASSERT_TRUE(pushed);
  // Both changes tie with the stored ones on time, so the device id decides. For "a", d0 sorts
  // before the stored d1 and loses; for "b", d2 sorts after d1 and wins.
  pushed = send_sync_request(HttpMethod::Post, kSyncBase, "/push", token,
                             Json{{"changes", {change("a", 5, "d0"), change("b", 1, "d2")}}, {"deviceId", "d0"}});
  ASSERT_TRUE(pushed);
  // Only the losing change is reported, together with the version the service kept, so "b" is
  // absent.
  EXPECT_EQ(dump_compact(*pushed), R"({"superseded":[{"server":)" + dump_compact(change("a", 5, "d1")) + "}]}");

  // One change per page forces a second request: "b" is still waiting, so has_more is true.
  auto page = fetch_pull_page("/pull?cursor=0&limit=1", token);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->has_more);
  ASSERT_EQ(page->changes.size(), 1u);
  EXPECT_EQ(page->changes[0].id, "a");
  // Continuing from next_cursor must neither repeat "a" nor return the replaced "b" from d1; a
  // single change from d2 remains.
  page = fetch_pull_page("/pull?cursor=" + std::to_string(page->next_cursor) + "&limit=500", token);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_more);
  ASSERT_EQ(page->changes.size(), 1u);
  EXPECT_EQ(page->changes[0].device_id, "d2");

  // The same token served the pushes and pulls above, so the refusal comes from the expiry alone.
  service_->expire_tokens();
  EXPECT_EQ(outcome(send_sync_request(HttpMethod::Get, kSyncBase, "/state", token, std::nullopt)),
            "token_expired | 登录已过期，请重新登录");
}

}  // namespace
}  // namespace tessoly::sync

namespace tessoly::sync {
namespace {

TEST_F(TransportTest, ATokenWithAControlCharacterIsNeverSent) {
  // CR LF would end the header line and start another, while the rest each hold a single control
  // byte. The NUL case passes its length 3, because a string built from the bare literal would
  // stop at the NUL and leave the usable token "t".
  for (const std::string& token : std::vector<std::string>{"t\r\nX-Injected: 1", std::string("t\0u", 3), "t\tu", "t\x7fu"}) {
    EXPECT_EQ(outcome(send_sync_request(HttpMethod::Get, kSyncBase, "/state", token, std::nullopt)),
              std::string("local_error | ") + kUnusableTokenMessage);
  }
  // The error text alone could also follow a request that was sent; the empty record shows that
  // none reached the double.
  EXPECT_TRUE(service_->requests().empty());
  // Bytes of 0x80 and above, as in the UTF-8 for ÄÖ, are allowed. A check comparing plain char
  // with 0x20 would refuse them where char is signed, since they are negative there.
  EXPECT_TRUE(token_fits_header("token-1.ÄÖ~"));
}

}  // namespace
}  // namespace tessoly::sync
