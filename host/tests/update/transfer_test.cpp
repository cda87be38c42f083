/*
 * Covers two duties of the transfer layer: which addresses it accepts and how it holds an answer
 * to a size limit. The address table goes straight to check_transfer_url, and one further test
 * shows that fetch applies the same rule. The size test serves bodies from a loopback server
 * around a 4096-byte limit and watches both the result and the bytes handed to the observer.
 */
#include "update/transfer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "loopback_server.hpp"

namespace tessoly::update {
namespace {

struct UrlCase {
  const char* name;
  friend void PrintTo(const UrlCase& row, std::ostream* out) { *out << row.name; }
  const char* url;
  bool allowed;
};

// The refused http rows include hosts that merely begin with a loopback name or carry one as the
// user name, so a prefix match on the text would let them through. The scheme is compared without
// regard to case.
const std::vector<UrlCase> kUrlCases = {
    {"Https", "https://updates.example.org/tessoly/latest.json", true},
    {"HttpsUpperCaseScheme", "HTTPS://updates.example.org/x", true},
    {"LoopbackIpv4", "http://127.0.0.1:8080/tessoly/latest.json", true},
    {"AnyAddressOfLoopbackNet", "http://127.200.3.4/x", true},
    {"Localhost", "http://localhost:9/x", true},
    {"LoopbackIpv6", "http://[::1]:9/x", true},
    {"HttpElsewhereRefused", "http://updates.example.org/tessoly/latest.json", false},
    {"LoopbackLookalikeNameRefused", "http://127.0.0.1.example.org/x", false},
    {"LocalhostSubdomainRefused", "http://localhost.example.org/x", false},
    {"LoopbackAsUserNameRefused", "http://127.0.0.1@updates.example.org/x", false},
    {"UnspecifiedAddressRefused", "http://0.0.0.0/x", false},
    {"PrivateNetworkRefused", "http://192.168.1.1/x", false},
    {"MappedIpv6Refused", "http://[::ffff:127.0.0.1]/x", false},
    {"FileRefused", "file:///usr/bin/tessoly", false},
    {"FtpRefused", "ftp://updates.example.org/x", false},
    {"RelativeRefused", "/tessoly/latest.json", false},
    {"EmptyRefused", "", false},
};

class TransferUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(TransferUrl, OnlyHttpsOrLoopbackHttp) {
  const auto& row = GetParam();
  const auto checked = check_transfer_url(row.url);
  EXPECT_EQ(checked.has_value(), row.allowed) << row.url;
  if (!checked) {
    EXPECT_EQ(checked.error(), "更新地址无效：只接受 HTTPS 地址");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TransferUrl, ::testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transfer, RefusedAddressMakesNoRequest) {
  // The error text is the evidence: an attempted connection would end in a network error, not in
  // the address message.
  const auto body = fetch("http://192.0.2.1/latest.json", std::chrono::milliseconds(50), 1024);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "更新地址无效：只接受 HTTPS 地址");
}

TEST(Transfer, AnswersOverTheLimitAreRefusedAnnouncedOrNot) {
  testing::LoopbackServer server;
  ASSERT_TRUE(server.running());
  struct Row {
    const char* name;
    std::size_t size;
    bool announced;
    bool taken;
  };
  // Announced rows can be judged by the declared length; unannounced ones only by counting what
  // arrives. Exactly 4096 bytes still passes and 4097 does not.
  const std::vector<Row> rows = {
      {"exactly the limit, announced", 4096, true, true},
      {"exactly the limit, unannounced", 4096, false, true},
      {"one byte over, announced", 4097, true, false},
      {"one byte over, unannounced", 4097, false, false},
      {"far over, unannounced", 3 * 1024 * 1024, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.set("/body", testing::Route{200, std::string(row.size, 'x'), row.announced});
    std::size_t delivered = 0;
    TransferObserver observer;
    observer.on_chunk = [&](std::size_t length) { delivered += length; };
    const auto body = fetch(server.url("/body"), std::chrono::milliseconds(10000), 4096, &observer);
    // Holds for refused answers too: of the 3 MiB body, the observer may see no more than 4096
    // bytes.
    EXPECT_LE(delivered, 4096u);
    if (row.taken) {
      ASSERT_TRUE(body) << body.error();
      EXPECT_EQ(body->size(), row.size);
    } else {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error(), kResponseTooLargeMessage);
    }
  }
}

}  // namespace
}  // namespace tessoly::update
