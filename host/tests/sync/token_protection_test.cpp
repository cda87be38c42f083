/*
 * Checks that a sealed token reads back only with the key that sealed it, whether that key comes
 * from a file or from the session's keyring. Each test works in the fixture's private
 * configuration folder, where deleting the key file makes the next sealing create another key. The
 * keyring test chooses the key's source by removing and restoring the bus address.
 */
#include "sync/token_protection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/base64.hpp"
#include "sync/account_store.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

// The first decoded byte tells which key sealed the token: the keyring test expects 1 for the
// keyring and 2 for the file. Undecodable or empty input gives -1.
int key_kind_of(const std::string& sealed) {
  const auto bytes = decode_base64_strict(sealed);
  return bytes && !bytes->empty() ? bytes->front() : -1;
}

class TokenProtectionTest : public testing::SyncStoreTest {
 protected:
  std::filesystem::path key_file() const { return config_dir() / "app.tessoly.desktop" / "sync-token.key"; }
};

TEST_F(TokenProtectionTest, SealedTokensUnsealOnlyWithTheirKey) {
  auto sealed = protect_token("tok");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(unprotect_token(*sealed), "tok");
  EXPECT_NE(*protect_token("tok"), *sealed);  // a new nonce each time

  auto bytes = *decode_base64_strict(*sealed);
  // One flipped bit leaves the length unchanged and the base64 valid, so the rejection must come
  // from the sealed content itself.
  bytes.back() ^= 1;
  EXPECT_EQ(unprotect_token(encode_base64(bytes)), std::nullopt);
  EXPECT_EQ(unprotect_token("not base64!"), std::nullopt);
  EXPECT_EQ(unprotect_token(""), std::nullopt);

  // Another key file (another user, or the file replaced) does not unseal it.
  std::filesystem::remove(key_file());
  // Sealing anew writes a different key file, so the next check meets a wrong key and not a
  // missing one.
  ASSERT_TRUE(protect_token("other"));
  EXPECT_EQ(unprotect_token(*sealed), std::nullopt);
}

TEST_F(TokenProtectionTest, AKeyFileThatOthersCanReadIsRefused) {
  ASSERT_TRUE(protect_token("tok"));
  // The first sealing had to create the file before its permissions can change. Group read alone
  // is enough for a refusal.
  std::filesystem::permissions(key_file(), std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  auto sealed = protect_token("tok");
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().starts_with("无法保护同步令牌：")) << sealed.error();
}

// Runs inside its own session bus with a keyring daemon (the CTest entry sync_secret_service).
class SecretServiceTokenTest : public TokenProtectionTest {
 protected:
  void SetUp() override {
    if (std::getenv("TESSOLY_TEST_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "needs the session bus of sync_secret_service";
    TokenProtectionTest::SetUp();
  }
};

TEST_F(SecretServiceTokenTest, TheKeyringKeySealsAndAFileSealedTokenStillReads) {
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without a bus address the keyring cannot be reached, so sealing falls back to the key file.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto by_file = protect_token("from-file");
  ASSERT_TRUE(by_file) << by_file.error();
  EXPECT_EQ(key_kind_of(*by_file), 2);

  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  // Removed so that its absence below shows that the keyring path writes no key file.
  std::filesystem::remove(key_file());
  auto by_keyring = protect_token("from-keyring");
  ASSERT_TRUE(by_keyring) << by_keyring.error();
  EXPECT_EQ(key_kind_of(*by_keyring), 1);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_EQ(unprotect_token(*by_keyring), "from-keyring");
  EXPECT_EQ(unprotect_token(*protect_token("again")), "again");  // the stored key is found again
  EXPECT_EQ(unprotect_token(*by_file), std::nullopt);            // its key file is gone

  auto conn = open();
  SyncAccount account;
  account.token = "secret";
  ASSERT_TRUE(write_sync_account(conn, kOwner, account));
  // The account store must seal the token by itself: the stored text lacks the plain token, yet
  // reading the account returns it.
  EXPECT_EQ(stored_account().find("secret"), std::string::npos);
  EXPECT_EQ((*read_sync_account(conn, kOwner))->token, "secret");
}

}  // namespace
}  // namespace tessoly::sync
