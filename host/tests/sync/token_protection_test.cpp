/*
 * Seals tokens with protect_token and reads them back with unprotect_token, while the tests change
 * the key between the two calls. The file tests remove, spoil or block the key file under the
 * fixture's configuration folder, then expect std::nullopt for the old token and a working key
 * after the next seal. The environment decides where the key lives: the base fixture sets
 * XDG_CONFIG_HOME and, outside the keyring run, hides the session bus. The last suite needs that
 * bus and skips itself without it.
 */
#include "sync/token_protection.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "common/base64.hpp"
#include "sync/account_store.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

// The first decoded byte tells which key sealed the token: the keyring test expects 1 for the
// keyring and 2 for the key file. Text that does not decode, or decodes to nothing, gives -1, so
// front() is not called on an empty value.
int key_kind_of(const std::string& sealed) {
  const auto bytes = decode_base64_strict(sealed);
  return bytes && !bytes->empty() ? bytes->front() : -1;
}

class TokenProtectionTest : public testing::SyncStoreTest {
 protected:
  // Must name the same file that protect_token writes, because the tests remove and replace it
  // directly.
  std::filesystem::path key_file() const { return config_dir() / "app.tessoly.desktop" / "sync-token.key"; }
};

TEST_F(TokenProtectionTest, SealedTokensUnsealOnlyWithTheirKey) {
  auto sealed = protect_token("tok");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(unprotect_token(*sealed), "tok");
  EXPECT_NE(*protect_token("tok"), *sealed);  // a new nonce each time

  auto bytes = *decode_base64_strict(*sealed);
  // Flipping one bit and encoding again leaves valid base64 of the same length, so the refusal
  // must come from checking the content, not from decoding.
  bytes.back() ^= 1;
  EXPECT_EQ(unprotect_token(encode_base64(bytes)), std::nullopt);
  EXPECT_EQ(unprotect_token("not base64!"), std::nullopt);
  EXPECT_EQ(unprotect_token(""), std::nullopt);

  // Another key file (another user, or the file replaced) does not unseal it.
  std::filesystem::remove(key_file());
  // This seal creates a new key file. Without it the next line would show only that a missing key
  // unseals nothing, not that a different key does.
  ASSERT_TRUE(protect_token("other"));
  EXPECT_EQ(unprotect_token(*sealed), std::nullopt);
}

// An unusable key file unseals nothing and is replaced by the next seal, so signing in again
// works; a token sealed under it was unreadable anyway.
TEST_F(TokenProtectionTest, AnUnusableKeyFileIsReplacedByTheNextSeal) {
  namespace fs = std::filesystem;
  const auto write_bytes = [](const fs::path& path, std::size_t count) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(count, 'k');
    // Leaves read and write to the owner alone, so the length is the only thing wrong with the
    // file whatever the umask.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"readable by others", [](const fs::path& key) { fs::permissions(key, fs::perms::others_read, fs::perm_options::add); }},
      {"readable by the group", [](const fs::path& key) { fs::permissions(key, fs::perms::group_read, fs::perm_options::add); }},
      {"31 bytes", [&](const fs::path& key) { write_bytes(key, 31); }},
      {"33 bytes", [&](const fs::path& key) { write_bytes(key, 33); }},
      {"empty", [&](const fs::path& key) { write_bytes(key, 0); }},
      {"an empty folder", [](const fs::path& key) { fs::remove(key); fs::create_directory(key); }},
      {"a folder with a file", [](const fs::path& key) { fs::remove(key); fs::create_directory(key); std::ofstream(key / "kept") << "x"; }},
      {"a FIFO", [](const fs::path& key) { fs::remove(key); ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }},
      {"a link to a private file", [&](const fs::path& key) {
         // The target has the right length and mode, so the link itself is the only reason to
         // refuse it.
         write_bytes(key.parent_path() / "elsewhere", 32);
         fs::remove(key);
         fs::create_symlink(key.parent_path() / "elsewhere", key);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the whole folder, so nothing set aside or written by the previous case carries over.
    fs::remove_all(key_file().parent_path());
    const auto before = protect_token("old");
    ASSERT_TRUE(before) << before.error();
    c.spoil(key_file());
    // In the FIFO case this call must also return: a blocking open for reading would wait for a
    // writer that never comes.
    EXPECT_EQ(unprotect_token(*before), std::nullopt);

    const auto after = protect_token("new");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(unprotect_token(*after), "new");
    struct stat info {};
    // lstat does not follow links, so a link left in place would fail the S_ISREG check.
    ASSERT_EQ(::lstat(key_file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
  }
}

// Not deleted: what the folder holds is not ours to lose.
TEST_F(TokenProtectionTest, AFolderWithContentIsSetAsideWithIt) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(protect_token("old"));
  fs::remove(key_file());
  fs::create_directory(key_file());
  std::ofstream(key_file() / "kept") << "x";
  ASSERT_TRUE(protect_token("new"));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(key_file().parent_path())) {
    // The rest of the name is left open, so the test matches only the prefix and then requires
    // exactly one such entry.
    if (entry.path().filename().string().starts_with("sync-token.key.unusable-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::exists(aside[0] / "kept"));
}

TEST_F(TokenProtectionTest, AFailureToSealSaysWhyInChinese) {
  // A regular file in the folder's place makes creating anything below it fail, even for root,
  // which permission bits would not.
  std::ofstream(dir_.path() / "not-a-folder") << "x";
  setenv("XDG_CONFIG_HOME", (dir_.path() / "not-a-folder").c_str(), 1);
  auto sealed = protect_token("tok");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "无法保护同步令牌：无法创建密钥文件夹 " + (dir_.path() / "not-a-folder" / "app.tessoly.desktop").string());

  unsetenv("XDG_CONFIG_HOME");
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  unsetenv("HOME");
  sealed = protect_token("tok");
  // Restored before the assertion, which returns from the test on failure and would leave later
  // tests without HOME.
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "无法保护同步令牌：找不到本用户的配置文件夹");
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
  // With the bus address gone, the seal falls back to the key file.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto by_file = protect_token("from-file");
  ASSERT_TRUE(by_file) << by_file.error();
  EXPECT_EQ(key_kind_of(*by_file), 2);

  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  // Removed before the keyring seal, so the check below shows that this seal wrote no key file.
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
  // stored_account reads the raw setting from the table, where the token must not appear in plain
  // text; read_sync_account then unseals it.
  EXPECT_EQ(stored_account().find("secret"), std::string::npos);
  EXPECT_EQ((*read_sync_account(conn, kOwner))->token, "secret");
}

}  // namespace
}  // namespace tessoly::sync
