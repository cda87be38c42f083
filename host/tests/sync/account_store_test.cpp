/*
 * Exercises how one owner's sync state is stored: the account record with its token, the pending
 * outbox rows, the version of a setting, and the wipe of all that belongs to the account. The
 * tests seed or inspect raw rows through the fixture's helpers and reach the functions under test
 * through a connection of their own, so a value is checked both as the caller sees it and as the
 * database holds it. Results are layered: an error, then an optional for a missing row, then the
 * value. The wipe is the one call here that needs a transaction already begun by its caller.
 */
#include "sync/account_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/base64.hpp"
#include "store/sqlite.hpp"
#include "sync_store_fixture.hpp"

namespace tessoly::sync {
namespace {

// Adds a filled-in account and a view of the token in its stored form. The second matters because
// reading through the normal path gives back the clear token, which could not show whether the row
// itself is sealed.
class AccountStoreTest : public testing::SyncStoreTest {
 protected:
  SyncAccount sample() {
    // The session holds one change and one matching key with time 5, so comparing whole accounts
    // after a round trip also covers the nested lists.
    SyncInitialization session{"s-1", {SyncChange{"task", "t1", 5, std::nullopt, "dev", Json::parse(R"({"title":"A"})")}},
                               {{"task", "t1", 5}}};
    return SyncAccount{"srv-1", "ann", "secret-token-value", 7, 99, true, session};
  }
  // Parses the raw row text without unsealing, so the result is what lies in the token member. If
  // the text cannot be parsed the placeholder comes back, which is not Base64 and so fails a later
  // strict decode.
  std::string stored_token_member() {
    auto account = read_sync_account_text(stored_account());
    return account ? account->token : "<unreadable>";
  }
};

TEST_F(AccountStoreTest, RoundTripKeepsTheTokenSealedAtRest) {
  auto conn = open();
  ASSERT_TRUE(write_sync_account(conn, kOwner, sample()));
  auto back = read_sync_account(conn, kOwner);
  ASSERT_TRUE(back) << back.error();
  // The result above tells of an error, this optional of a missing row; both must hold before the
  // double dereference below.
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, sample());
  // Searches the whole stored text, not just the token member, so a clear copy anywhere in the
  // record would fail the test.
  EXPECT_EQ(stored_account().find("secret-token-value"), std::string::npos);

  // Without a Secret Service the key comes from a private file outside the data folder.
  const auto sealed = decode_base64_strict(stored_token_member());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->front(), 2);
  struct stat info {};
  ASSERT_EQ(::stat((config_dir() / "app.tessoly.desktop" / "sync-token.key").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries; what remains must be read and
  // write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

TEST_F(AccountStoreTest, EmptyTokenIsStoredEmpty) {
  auto conn = open();
  SyncAccount account;
  account.server_user_id = "srv";
  ASSERT_TRUE(write_sync_account(conn, kOwner, account));
  // Compared as exact text: the order of the members counts, an absent sync time is written as
  // null, and an absent session leaves no member at all. The empty token is not sealed, so it
  // stays an empty string.
  EXPECT_EQ(stored_account(), R"({"serverUserId":"srv","username":"","token":"","cursor":0,"lastSyncAt":null,"bound":false})");
  EXPECT_EQ(*read_sync_account(conn, kOwner), account);
}

TEST_F(AccountStoreTest, ClearTextTokenIsUsedAndSealedAtTheNextWrite) {
  // "QUJD" is Base64 but not sealed bytes; both forms are tokens written before protection.
  for (const char* clear : {"plain-token", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="}) {
    // Written as raw SQL to get round the sealing. The row has just a token member, and REPLACE is
    // needed because the second round meets the row that the first one left.
    sql(std::string("INSERT OR REPLACE INTO app_settings VALUES ('sync_account:user-1', '{\"token\":\"") + clear + "\"}')");
    auto conn = open();
    auto account = read_sync_account(conn, kOwner);
    ASSERT_TRUE(account && *account);
    EXPECT_EQ((*account)->token, clear);
    ASSERT_TRUE(write_sync_account(conn, kOwner, **account));
    // This inequality would also hold for an unreadable row, so the read on the next line is
    // needed to prove that the sealed form still opens to the same token.
    EXPECT_NE(stored_token_member(), clear);
    EXPECT_EQ((*read_sync_account(conn, kOwner))->token, clear);
  }
}

TEST_F(AccountStoreTest, AFailureToSealFailsTheWrite) {
  // The temporary stream is destroyed at the end of the statement, so a plain file exists before
  // the variable names it as the configuration folder. No key file can be created below a plain
  // file.
  std::ofstream(dir_.path() / "not-a-folder") << "x";
  setenv("XDG_CONFIG_HOME", (dir_.path() / "not-a-folder").c_str(), 1);
  auto conn = open();
  auto written = write_sync_account(conn, kOwner, sample());
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("无法保护同步令牌：")) << written.error();
  // The write must leave nothing behind when sealing fails, neither a record with a clear token
  // nor one without a token.
  EXPECT_EQ(stored_account(), "<no row>");
}

TEST_F(AccountStoreTest, DamagedOrMissingRecords) {
  struct Case {
    const char* name;
    const char* stored;  // SQL literal; nullptr: no row
    const char* outcome;
  };
  // An empty object is a valid account made of defaults, while JSON null is damaged although it
  // parses. Repeated members and text after the end are damaged too, so the reader is stricter
  // than a parser that keeps the last duplicate.
  const Case cases[] = {
      {"no row", nullptr, "none"},
      {"empty object", "'{}'", "account"},
      {"JSON null", "'null'", "damaged"},
      {"unfinished array", "'[\"a\"'", "damaged"},
      {"trailing character", "'{} x'", "damaged"},
      {"cursor twice", "'{\"cursor\":1,\"cursor\":1}'", "damaged"},
      {"a blob instead of text", "X'7B7D'", "database error"},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM app_settings WHERE setting_key = 'sync_account:user-1'");
    // The literal is spliced in without added quotes, which lets a case supply a blob as well as
    // text.
    if (c.stored) sql(std::string("INSERT INTO app_settings VALUES ('sync_account:user-1', ") + c.stored + ")");
    auto conn = open();
    auto account = read_sync_account(conn, kOwner);
    // Any error text other than the damage message counts as a database error, so the blob case
    // proves that the two kinds of failure stay apart.
    const std::string outcome = account ? (*account ? "account" : "none")
                                        : account.error() == kDamagedAccountMessage ? "damaged" : "database error";
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST_F(AccountStoreTest, OutboxOfOneOwner) {
  // Inserted out of order and with a tie at time 10, to show that the list is sorted by time and
  // then by key, and that the row of the other owner is neither counted nor listed.
  sql("INSERT INTO sync_outbox VALUES ('user-1','task','b',10), ('user-1','category','a',10), ('user-1','setting','x',5),"
      "('user-2','task','c',1)");
  auto conn = open();
  EXPECT_EQ(*count_outbox(conn, kOwner), 3);
  EXPECT_EQ(*count_outbox(conn, "nobody"), 0);
  EXPECT_EQ(*list_outbox(conn, kOwner),
            (std::vector<OutboxRow>{{"setting", "x", 5}, {"category", "a", 10}, {"task", "b", 10}}));
  sql("INSERT INTO sync_outbox VALUES ('user-1','task','x',3)");
  // The owner now has two rows with the id x, a setting and a task. The setting goes and the task
  // stays, so this call must not be used to remove entries of other kinds.
  ASSERT_TRUE(remove_outbox_entry(conn, kOwner, "x"));
  // Removing an entry that does not exist succeeds.
  ASSERT_TRUE(remove_outbox_entry(conn, kOwner, "never"));
  EXPECT_EQ(*list_outbox(conn, kOwner),
            (std::vector<OutboxRow>{{"task", "x", 3}, {"category", "a", 10}, {"task", "b", 10}}));
}

TEST_F(AccountStoreTest, SettingVersionDecidesByOutboxRecordFallback) {
  struct Case {
    const char* name;
    const char* record;  // stored version text, or nullptr
    bool outbox;         // an outbox row at time 20
    const char* outcome;
  };
  // An outbox row decides even against a later record: 20 beats 30, and the device is then the
  // caller's. The record is still parsed in that case, since a malformed one is an error with an
  // outbox row present. With neither, the time is the fallback 0.
  const Case cases[] = {
      {"outbox row wins over a record", "[30,\"other\"]", true, "20 mine"},
      {"record only", "[30,\"other\"]", false, "30 other"},
      {"neither", nullptr, false, "0 mine"},
      {"negative time", "[-5,\"d\"]", false, "-5 d"},
      {"one number", "[1]", true, "同步设置版本无效："},
      {"two texts", "[\"1\",\"d\"]", true, "同步设置版本无效："},
      {"three elements", "[1,\"d\",2]", false, "同步设置版本无效："},
      {"trailing junk", "[1,\"d\"]x", false, "同步设置版本无效："},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM sync_outbox; DELETE FROM app_settings WHERE setting_key LIKE 'sync_setting_version:%'");
    if (c.outbox) sql("INSERT INTO sync_outbox VALUES ('user-1','setting','show_completed.week',20)");
    if (c.record) {
      auto conn = open();
      // Binding stores the record's text exactly as the case gives it, quotes and trailing junk
      // included.
      auto insert = conn.prepare("INSERT INTO app_settings VALUES ('sync_setting_version:user-1:show_completed.week', ?1)");
      ASSERT_TRUE(insert);
      insert->bind(1, c.record);
      ASSERT_TRUE(insert->run());
    }
    auto conn = open();
    auto version = read_setting_version(conn, kOwner, "show_completed.week", "mine", 0);
    const std::string outcome = version ? std::to_string(version->time) + " " + version->device_id : version.error();
    // For a malformed record the case names just the start of the message; the length check
    // demands some detail after it.
    if (std::string(c.outcome).starts_with("同步设置版本无效")) {
      EXPECT_TRUE(outcome.starts_with(c.outcome) && outcome.size() > std::string(c.outcome).size()) << c.name << ": " << outcome;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.name;
    }
  }
  // The last case left a malformed record and no outbox row, so the write below must replace that
  // record, and the read after it depends on the record alone. The quote in the device id checks
  // the JSON escaping.
  auto conn = open();
  ASSERT_TRUE(write_setting_version(conn, kOwner, "show_completed.week", -5, "dev\"1"));
  EXPECT_EQ(value("SELECT setting_value FROM app_settings WHERE setting_key = 'sync_setting_version:user-1:show_completed.week'"),
            "[-5,\"dev\\\"1\"]");
  EXPECT_EQ(*read_setting_version(conn, kOwner, "show_completed.week", "mine", 0), (SettingVersion{-5, "dev\"1"}));
}

TEST_F(AccountStoreTest, WipeRemovesEveryRecordOfTheOwnerOnlyInsideATransaction) {
  std::string rows;
  for (const char* owner : {"user-1", "user-2"}) {
    const std::string o = owner;
    // The category is already marked as deleted, so the wipe must take removed rows as well as
    // live ones. It is inserted before the task that names it.
    rows += "INSERT INTO categories (id, owner_id, name, color, created_at, updated_at, deleted_at) VALUES ('c-" + o + "', '" + o +
            "', 'n', 'red', 1, 1, 5);"
            "INSERT INTO tasks (id, owner_id, title, status, created_at, updated_at, category_id) VALUES ('t-" + o + "', '" + o +
            "', 'T', 'todo', 1, 1, 'c-" + o + "');"
            "INSERT INTO anniversaries (id, owner_id, kind, title, date, created_at, updated_at) VALUES ('a-" + o + "', '" + o +
            "', 'birthday', 'B', '2020-01-01', 1, 1);"
            "INSERT INTO anniversary_records (anniversary_id, owner_id, date, title, kind, original_date, created_at, updated_at)"
            " VALUES ('a-" + o + "', '" + o + "', '2026-01-01', 'B', 'birthday', '2020-01-01', 1, 1);"
            "INSERT INTO sync_outbox VALUES ('" + o + "', 'task', 't', 1);"
            "INSERT INTO sync_refused_changes VALUES ('" + o + "', 'task', 'x', 1, NULL, 'd', '{}', 'r', 1);"
            "INSERT INTO app_settings VALUES ('last_task_category:" + o + "', 'c'), ('last_task_priority:" + o + "', 'p'),"
            "('sync_setting_version:" + o + ":show_completed.tasks', '[1,\"d\"]'), ('sync_account:" + o + "', '{}');"
            "UPDATE users SET show_completed_all = 1, show_completed_week = 1, show_completed_month = 1 WHERE id = '" + o + "';";
  }
  // The device id belongs to the installation and not to an owner, so it has to survive the wipe.
  sql(rows + "INSERT INTO app_settings VALUES ('sync_device_id', 'dev')");
  // Takes a snapshot through a fresh connection, so it sees committed data and can be compared
  // before and after a refused call.
  const auto everything = [&] {
    auto conn = open();
    std::vector<std::string> all;
    for (const char* query : {"SELECT owner_id FROM categories", "SELECT owner_id FROM tasks", "SELECT owner_id FROM anniversaries",
                              "SELECT owner_id FROM anniversary_records", "SELECT owner_id FROM sync_outbox",
                              "SELECT owner_id FROM sync_refused_changes",
                              "SELECT id, show_completed_all, show_completed_week, show_completed_month FROM users",
                              "SELECT setting_key FROM app_settings ORDER BY setting_key"}) {
      for (auto& row : testing::rows_of(conn, query)) all.push_back(row);
    }
    return all;
  };
  const auto before = everything();
  auto conn = open();
  auto outside = wipe_account_data(conn, kOwner);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), kCallerTransactionMessage);
  EXPECT_EQ(everything(), before);

  auto transaction = store::Transaction::begin(conn);
  ASSERT_TRUE(transaction);
  ASSERT_TRUE(wipe_account_data(conn, kOwner));
  ASSERT_TRUE(transaction->commit());
  // One row of the other owner is left in each of the six owner tables. The user row of the wiped
  // owner stays with its three flags back at 0, and its account record stays too, while its
  // last-used choices and setting versions are gone.
  EXPECT_EQ(everything(), (std::vector<std::string>{
                              "user-2", "user-2", "user-2", "user-2", "user-2", "user-2", "user-1|0|0|0", "user-2|1|1|1", "active_user_id",
                              "last_task_category:user-2", "last_task_priority:user-2", "sync_account:user-1",
                              "sync_account:user-2", "sync_device_id", "sync_setting_version:user-2:show_completed.tasks"}));
}

TEST_F(AccountStoreTest, RowDeviceIdFallsBackForNullAndEmpty) {
  auto conn = open();
  auto row = conn.prepare("SELECT NULL, '', 'other', 5");
  ASSERT_TRUE(row);
  // The statement must stand on a row before its columns can be read.
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(*row_device_id(*row, 0, "mine"), "mine");
  EXPECT_EQ(*row_device_id(*row, 1, "mine"), "mine");
  EXPECT_EQ(*row_device_id(*row, 2, "mine"), "other");
  // A number in the column is an error and does not fall back to the given id.
  EXPECT_FALSE(row_device_id(*row, 3, "mine"));
}

}  // namespace
}  // namespace tessoly::sync
