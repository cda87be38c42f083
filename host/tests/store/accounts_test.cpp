/*
 * Exercises local accounts against a database: creation, login, session lookup and logout. They
 * are tied together by the users table and the active_user_id setting, which creation and login
 * write, logout removes and session lookup reads. The tests look beneath these functions with
 * plain SQL, and insert password strings directly to cover hashes made elsewhere. Loops that
 * create or insert accounts clear both tables for each row, because an existing user blocks
 * another creation.
 */
#include "store/accounts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "support/db_fixture.hpp"
#include "support/repeat.hpp"
#include "support/store_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::exec_or_fail;
using testing::one_value;
using testing::repeat;

class AccountsTest : public testing::DatabaseTest {
 protected:
  // A missing setting shows up as one_value's text for no row, so a removed setting can be told
  // from an empty one.
  std::string active_user() { return one_value(db(), "SELECT setting_value FROM app_settings WHERE setting_key = 'active_user_id'"); }

  // A failing assertion only leaves this helper, so the calling test would carry on without the
  // account.
  void create(const std::string& name, const std::string& password) {
    auto session = create_local_account(db(), AccountInput{name, password});
    ASSERT_TRUE(session) << session.error();
  }

  // A user row with a hash made elsewhere.
  void insert_user(const std::string& name, const std::string& hash) {
    // The id is the same for each insert, so callers empty users first. Name and hash are bound as
    // parameters, which lets odd hash strings through without being read as SQL.
    auto insert = db().prepare("INSERT INTO users (id, username, password_hash, created_at) VALUES ('u-1', ?1, ?2, 0)");
    ASSERT_TRUE(insert);
    insert->bind(1, name).bind(2, hash);
    ASSERT_TRUE(insert->run());
  }
};

TEST_F(AccountsTest, FreshDatabaseNeedsSetupAndHasNoSession) {
  EXPECT_EQ(needs_account_setup(db()), true);
  auto session = load_active_session(db());
  // There are two layers here: the outer result says that the lookup worked, the optional inside
  // says that nobody is signed in.
  ASSERT_TRUE(session) << session.error();
  EXPECT_FALSE(*session);
}

struct RefusedCreation {
  const char* name;
  // Puts a user in before the attempt, which also raises the expected row count from 0 to 1.
  bool account_exists;
  std::string username;
  std::string password;
  const char* message;
};

TEST_F(AccountsTest, CreationIsRefusedInCheckOrder) {
  // Rows that break several rules at once fix which message wins: the existing account, then the
  // name, then the password. Lengths count characters and not bytes, so five Chinese characters
  // are too short although they take 15 bytes. The name is trimmed before it is measured, which
  // leaves one letter in the third row and none in the fourth.
  const std::vector<RefusedCreation> cases = {
      {"an existing account comes before a bad name and password", true, "x", "1", "本机账号已创建，请直接登录"},
      {"a bad name comes before a short password", false, "x", "1", "用户名需为 2 至 24 个字符"},
      {"one letter between spaces", false, "  a\u3000", "123456", "用户名需为 2 至 24 个字符"},
      {"only ideographic spaces", false, "\u3000\u3000\u3000", "123456", "用户名需为 2 至 24 个字符"},
      {"25 Chinese characters", false, repeat("汉", 25), "123456", "用户名需为 2 至 24 个字符"},
      {"five characters of password", false, "ab", "12345", "密码至少需要 6 个字符"},
      {"five Chinese characters of password (15 bytes)", false, "ab", "密码密码密", "密码至少需要 6 个字符"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A user left over from the previous row would turn the next result into the refusal for an
    // existing account.
    exec_or_fail(db(), "DELETE FROM users; DELETE FROM app_settings");
    if (row.account_exists) insert_user("someone", "x");
    auto session = create_local_account(db(), AccountInput{row.username, row.password});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), row.message);
    // A refusal must change nothing: the number of users stays as it was and nobody becomes
    // active.
    EXPECT_EQ(one_value(db(), "SELECT COUNT(*) FROM users"), row.account_exists ? "1" : "0");
    EXPECT_EQ(active_user(), "<no row>");
  }
}

struct AcceptedCreation {
  const char* name;
  std::string username;
  std::string password;
  std::string stored_name;
};

TEST_F(AccountsTest, CreationTrimsTheNameNotThePasswordAndSignsIn) {
  // Names of 2 and 24 characters and passwords of 6 sit exactly on the limits, so a comparison
  // that is off by one fails here. Six spaces would be nothing after trimming, which is how the
  // table shows that the password is left alone.
  const std::vector<AcceptedCreation> cases = {
      {"two letters between spaces of both kinds", "\u3000 ab\t\u3000", "123456", "ab"},
      {"24 Chinese characters (72 bytes)", repeat("汉", 24), "123456", repeat("汉", 24)},
      {"six spaces as password", "ab", "      ", "ab"},
      {"six Chinese characters as password", "ab", "密码密码密码", "ab"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    exec_or_fail(db(), "DELETE FROM users; DELETE FROM app_settings");
    auto session = create_local_account(db(), AccountInput{row.username, row.password});
    ASSERT_TRUE(session) << session.error();
    // 36 characters is the length of a UUID in text form.
    EXPECT_EQ(session->id.size(), 36u);
    EXPECT_EQ(session->username, row.stored_name);
    EXPECT_EQ(session->display_name, row.stored_name);
    EXPECT_FALSE(session->show_completed_by_view.all || session->show_completed_by_view.week ||
                 session->show_completed_by_view.month);
    EXPECT_EQ(active_user(), session->id);
    EXPECT_EQ(one_value(db(), "SELECT username FROM users"), row.stored_name);

    const auto hash = one_value(db(), "SELECT password_hash FROM users");
    // In this string v=19 is Argon2 version 0x13, m the memory in KiB, t the number of passes and
    // p the number of lanes. New hashes with other settings need a new prefix here, while strings
    // already stored keep carrying their own.
    const std::string prefix = "$argon2id$v=19$m=19456,t=2,p=1$";
    ASSERT_EQ(hash.substr(0, prefix.size()), prefix);
    // Without padding, Base64 turns 16 bytes into 22 characters and 32 bytes into 43; the 1 is the
    // dollar sign between them.
    EXPECT_EQ(hash.size(), prefix.size() + 22 + 1 + 43);  // unpadded 16-byte salt and 32-byte hash
    EXPECT_EQ(hash.find(row.password), std::string::npos);

    // Signs in with the trimmed name and the password as typed, which shows that the hash was made
    // from the untrimmed password.
    auto again = login_local_account(db(), AccountInput{row.stored_name, row.password});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->id, session->id);
  }
}

TEST_F(AccountsTest, EachAccountGetsItsOwnSalt) {
  create("ab", "123456");
  const auto first = one_value(db(), "SELECT password_hash FROM users");
  // Creation is refused while a user exists, so the row has to go first. Name and password are the
  // same both times, so only the salt can make the two strings differ.
  exec_or_fail(db(), "DELETE FROM users");
  create("ab", "123456");
  EXPECT_NE(one_value(db(), "SELECT password_hash FROM users"), first);
}

TEST_F(AccountsTest, ANameTakenInAnotherLetterCaseIsReportedAsExisting) {
  // Only a second writer between the count and the insert can reach the unique constraint.
  exec_or_fail(db(),
               "CREATE TEMP TRIGGER racing_writer BEFORE INSERT ON main.users BEGIN "
               "INSERT INTO users (id, username, password_hash, created_at) VALUES ('other', 'ALICE', 'x', 0); END");
  // The users table is still empty when creation counts its rows; the trigger then adds ALICE just
  // before alice goes in. The names collide because letter case is ignored, and the failed insert
  // must come back as the name-taken message with nobody signed in.
  auto session = create_local_account(db(), AccountInput{"alice", "123456"});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "该用户名已存在");
  EXPECT_EQ(active_user(), "<no row>");
}

struct LoginCase {
  const char* name;
  std::string username;
  std::string password;
  std::optional<std::string> error;  // none: signed in as the stored name
};

TEST_F(AccountsTest, LoginMatchesAsciiCaseAndNeverTrimsThePassword) {
  create("Émile Zola", " secret ");
  // Creation signs the user in, so that setting is removed again. Setting just one of the view
  // flags lets the loop see that login loads the stored flags and not defaults.
  exec_or_fail(db(), "DELETE FROM app_settings; UPDATE users SET show_completed_week = 1");
  // Only ASCII letters match in another case: ÉMILE zOLA fits because its first letter is the same
  // character as the stored one, while émile zola starts with a different one. An unknown name and
  // a wrong password share one message, so the answer does not reveal whether the account exists.
  // Blank input has a message of its own, which a password of one space does not trigger.
  const std::vector<LoginCase> cases = {
      {"the name as stored", "Émile Zola", " secret ", std::nullopt},
      {"ASCII letters in another case, blanks around", "\u3000ÉMILE zOLA ", " secret ", std::nullopt},
      {"a non-ASCII letter in another case", "émile zola", " secret ", "用户名或密码错误"},
      {"the password trimmed", "Émile Zola", "secret", "用户名或密码错误"},
      {"a wrong password", "Émile Zola", " secreT ", "用户名或密码错误"},
      {"an unknown name", "Victor Hugo", " secret ", "用户名或密码错误"},
      {"a blank name", "\u3000 ", " secret ", "用户名和密码不能为空"},
      {"an empty password", "Émile Zola", "", "用户名和密码不能为空"},
      {"a password of one space is not empty", "Émile Zola", " ", "用户名或密码错误"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Removes the sign-in of the previous row, so that active_user shows what this login did.
    exec_or_fail(db(), "DELETE FROM app_settings");
    auto session = login_local_account(db(), AccountInput{row.username, row.password});
    if (row.error) {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), *row.error);
      EXPECT_EQ(active_user(), "<no row>");
      continue;
    }
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->username, "Émile Zola");
    EXPECT_EQ(session->display_name, "Émile Zola");
    EXPECT_FALSE(session->show_completed_by_view.all);
    EXPECT_TRUE(session->show_completed_by_view.week);
    EXPECT_FALSE(session->show_completed_by_view.month);
    EXPECT_EQ(active_user(), session->id);
  }
}

struct StoredHashCase {
  const char* name;
  std::string hash;
  const char* error;  // nullptr: the password "密码 secret" verifies
};

// Made with Debian's argon2 tool: echo -n "密码 secret" | argon2 SALT -id|-i|-d [-v 10] -t T -m LOG2M -p P -l LEN -e
TEST_F(AccountsTest, StoredHashesTakeVariantVersionAndParametersFromTheString) {
  // The rows fall into three groups. Those with nullptr verify with the settings in their own
  // string, whatever new hashes use. Strings that are well formed but do not match, or ask for
  // something that cannot be computed, count as a wrong password: m=7 with one lane is below
  // Argon2's minimum of 8 KiB per lane. Strings that break the format, such as a repeated
  // parameter or a version with a leading zero, are reported as damaged data. Dots in the salt
  // still pass as well formed, an exclamation mark in the hash does not.
  const std::vector<StoredHashCase> cases = {
      {"argon2id with other parameters", "$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", nullptr},
      {"argon2id with four lanes and a 16-byte hash", "$argon2id$v=19$m=4096,t=3,p=4$c2FsdHNhbHRzYWx0c2FsdA$X3ZQpga1da2xlxOV2rRATA", nullptr},
      {"argon2i", "$argon2i$v=19$m=2048,t=2,p=2$c2FsdHNhbHRzYWx0c2FsdA$/0oFj0GbKVj6v8BJzOoVdcb8jJKE/zv5OgBQoF0XHII", nullptr},
      {"argon2d with a 64-byte hash", "$argon2d$v=19$m=1024,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$QwDdar9hzUyIzw0QlkhAPDZje1NK3JBGHv8yDmD7FGHGXE6rxn2a84QgCXH7JC7WorSlPpbuq5Aa8i9NdM/46g", nullptr},
      {"argon2id version 0x10", "$argon2id$v=16$m=1024,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$8ue+w/29lt9sfWc2Lab8FEKfYBviGqznhon9Oss69hA", nullptr},
      {"no version field means 0x10", "$argon2i$m=1024,t=1,p=1$c29tZXNhbHQ$6xiNs9VPGSJraIAaWEUvfgAJN/Jcll1hvpzrxieUHQQ", nullptr},
      {"a 0x13 hash relabelled 0x10", "$argon2id$v=16$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"an argon2i hash relabelled argon2id", "$argon2id$v=19$m=2048,t=2,p=2$c2FsdHNhbHRzYWx0c2FsdA$/0oFj0GbKVj6v8BJzOoVdcb8jJKE/zv5OgBQoF0XHII", "用户名或密码错误"},
      {"another pass count than the hash was made with", "$argon2id$v=19$m=1024,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"an unsupported version", "$argon2id$v=20$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"another algorithm", "$scrypt$ln=15,r=8,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"memory below eight blocks per lane", "$argon2id$v=19$m=7,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"a missing pass count", "$argon2id$v=19$m=1024,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"no hash part", "$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA", "用户名或密码错误"},
      {"a salt outside Base64", "$argon2id$v=19$m=1024,t=1,p=1$salt.salt.salt$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "用户名或密码错误"},
      {"a repeated parameter", "$argon2id$v=19$m=1024,m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "本地账号数据异常"},
      {"an empty field", "$argon2id$v=19$$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "本地账号数据异常"},
      {"a version with a leading zero", "$argon2id$v=019$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "本地账号数据异常"},
      {"plain text", "密码 secret", "本地账号数据异常"},
      {"empty", "", "本地账号数据异常"},
      {"a character outside Base64 in the hash", "$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk!", "本地账号数据异常"},
      {"a version that is not a number", "$argon2id$v=x$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "本地账号数据异常"},
      {"an upper-case algorithm name", "$ARGON2ID$v=19$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk", "本地账号数据异常"},
      {"a trailing field", "$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$mT0cD1o22tU7ASPuyK4160Zvdbw/bVGv9hCbZpcQlNk$x", "本地账号数据异常"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    exec_or_fail(db(), "DELETE FROM users; DELETE FROM app_settings");
    insert_user("Alice", row.hash);
    // The name is found in spite of its letter case, so a wrong-password message here comes from
    // the stored hash and not from an unknown user.
    auto session = login_local_account(db(), AccountInput{"alice", "密码 secret"});
    if (row.error) {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), row.error);
      continue;
    }
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->username, "Alice");
    // Only the case of the last letter differs. Without this second login, a check that accepted
    // any password would pass the rows that verify.
    auto wrong = login_local_account(db(), AccountInput{"alice", "密码 secreT"});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "用户名或密码错误");
  }
}

TEST_F(AccountsTest, SessionFollowsTheActiveUserSetting) {
  create("ab", "123456");
  const auto id = active_user();
  // Sets the two flags that the login test leaves off, and leaves off the one it sets, so between
  // them the tests see each flag in both states.
  exec_or_fail(db(), "UPDATE users SET show_completed_all = 1, show_completed_month = 1");
  auto session = load_active_session(db());
  // Both layers are checked before use: the lookup must have worked and the optional must hold a
  // session.
  ASSERT_TRUE(session && *session);
  EXPECT_EQ((*session)->id, id);
  EXPECT_EQ((*session)->display_name, "ab");
  EXPECT_TRUE((*session)->show_completed_by_view.all);
  EXPECT_FALSE((*session)->show_completed_by_view.week);
  EXPECT_TRUE((*session)->show_completed_by_view.month);

  // Logout removes the setting but keeps the account, so there is no session afterwards and yet no
  // new setup is needed.
  ASSERT_TRUE(logout_local_account(db()));
  EXPECT_EQ(active_user(), "<no row>");
  EXPECT_EQ(load_active_session(db()).value(), std::nullopt);
  EXPECT_TRUE(logout_local_account(db()));  // nobody signed in: still fine
  EXPECT_EQ(needs_account_setup(db()), false);
}

TEST_F(AccountsTest, AStaleActiveUserGivesNoSessionFailsTheGuardAndStays) {
  create("ab", "123456");
  // An id without a user is accepted here, which is how the test reaches the stale state.
  ASSERT_TRUE(set_active_user(db(), "no-such-user"));
  auto session = load_active_session(db());
  ASSERT_TRUE(session) << session.error();
  EXPECT_FALSE(*session);
  // The two readers treat a stale id differently: load_active_session succeeds with no session,
  // while require_active_user fails and asks for a new sign-in. Neither of them removes the
  // setting, as the last check shows.
  auto owner = require_active_user(db());
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), "当前未登录，请重新登录");
  EXPECT_EQ(active_user(), "no-such-user");
}

}  // namespace
}  // namespace tessoly::store
