/*
 * Keeps one local account in the users table and records who is signed in as a single settings
 * value. Creating an account and logging in both end by storing the user's id there, and logging
 * out deletes it. load_active_session turns the id back into a session from the current users row,
 * and require_active_user builds on that.
 */
#include "store/accounts.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/preferences.hpp"
#include "store/phc.hpp"

namespace tessoly::store {

namespace {

constexpr std::size_t kMinNameChars = 2;
constexpr std::size_t kMaxNameChars = 24;
constexpr std::size_t kMinPasswordChars = 6;
constexpr const char* kWrongCredentials = "用户名或密码错误";

UserSession make_session(std::string id, std::string username, ShowCompletedByView flags) {
  // The same name fills two fields of the session.
  UserSession session{std::move(id), username, username, flags};
  return session;
}

// Reads the three show-completed flags starting at `first` (non-zero = true).
Result<ShowCompletedByView> read_flags(const Statement& row, int first) {
  // Takes three neighbouring columns: login passes 3 and reads 3 to 5, load_active_session passes
  // 2 and reads 2 to 4.
  ShowCompletedByView flags;
  flags.all = TRY(row.int64(first)) != 0;
  flags.week = TRY(row.int64(first + 1)) != 0;
  flags.month = TRY(row.int64(first + 2)) != 0;
  return flags;
}

}  // namespace

Result<bool> needs_account_setup(Connection& conn) { return TRY(query_int64(conn, "SELECT COUNT(*) FROM users")) == 0; }

Result<UserSession> create_local_account(Connection& conn, const AccountInput& input) {
  if (!TRY(needs_account_setup(conn))) return fail("本机账号已创建，请直接登录");
  auto username = trim_unicode(input.username);
  // Counted after trimming and in characters, so two Chinese characters pass as 2 although they
  // take 6 bytes in UTF-8.
  const auto name_chars = scalar_count(username);
  if (name_chars < kMinNameChars || name_chars > kMaxNameChars) return fail("用户名需为 2 至 24 个字符");
  // The password is counted and hashed as typed; blanks at its ends belong to it.
  if (scalar_count(input.password) < kMinPasswordChars) return fail("密码至少需要 6 个字符");

  const auto created_at = now_millis();
  auto id = new_uuid_text();
  const auto password_hash = TRY(hash_password(input.password));
  {
    auto insert = TRY(conn.prepare("INSERT INTO users (id, username, password_hash, created_at) VALUES (?1, ?2, ?3, ?4)"));
    insert.bind(1, id).bind(2, username).bind(3, password_hash).bind(4, created_at);
    auto inserted = insert.run();
    // Checked by hand instead of with TRY, so that a taken name gets its own message while other
    // errors pass through.
    if (!inserted) {
      if (inserted.error().is_unique_violation()) return fail("该用户名已存在");
      return fail(std::move(inserted).error());
    }
  }
  TRY_VOID(set_active_user(conn, id));
  // The insert leaves the flag columns to the table's defaults. The defaults of
  // ShowCompletedByView have to agree with them, or the next load would show other flags.
  return make_session(std::move(id), std::move(username), ShowCompletedByView{});
}

Result<UserSession> login_local_account(Connection& conn, const AccountInput& input) {
  const auto username = trim_unicode(input.username);
  if (username.empty() || input.password.empty()) return fail("用户名和密码不能为空");

  std::string id;
  std::string stored_name;
  std::optional<PhcString> stored_hash;
  ShowCompletedByView flags;
  {
    auto row = TRY(conn.prepare(
        "SELECT id, username, password_hash, show_completed_all, show_completed_week, show_completed_month\n"
        "FROM users WHERE username = ?1 COLLATE NOCASE"));
    row.bind(1, username);
    // The same text as for a wrong password, so the answer does not reveal whether the name
    // exists.
    if (!TRY(row.step())) return fail(kWrongCredentials);
    id = TRY(row.text(0));
    // The lookup ignores ASCII case, so the session takes the stored spelling and not the typed
    // one.
    stored_name = TRY(row.text(1));
    stored_hash = parse_phc(TRY(row.text(2)));
    flags = TRY(read_flags(row, 3));
  }
  // A hash that cannot be parsed is reported as damaged data, not as a wrong password.
  if (!stored_hash) return fail("本地账号数据异常");
  if (!verify_password(*stored_hash, input.password)) return fail(kWrongCredentials);

  TRY_VOID(set_active_user(conn, id));
  return make_session(std::move(id), std::move(stored_name), flags);
}

Status logout_local_account(Connection& conn) {
  TRY(delete_setting(conn, kActiveUserKey));
  return {};
}

Result<std::optional<UserSession>> load_active_session(Connection& conn) {
  const auto user_id = TRY(read_setting(conn, kActiveUserKey));
  if (!user_id) return std::optional<UserSession>();
  auto row = TRY(conn.prepare(
      "SELECT id, username, show_completed_all, show_completed_week, show_completed_month\n"
      "FROM users WHERE id = ?1"));
  row.bind(1, *user_id);
  // A stored id without a user counts as signed out, not as an error.
  if (!TRY(row.step())) return std::optional<UserSession>();
  auto id = TRY(row.text(0));
  auto username = TRY(row.text(1));
  const auto flags = TRY(read_flags(row, 2));
  return std::optional<UserSession>(make_session(std::move(id), std::move(username), flags));
}

Status set_active_user(Connection& conn, std::string_view user_id) {
  return write_setting(conn, kActiveUserKey, user_id);
}

Result<std::string> require_active_user(Connection& conn) {
  auto session = TRY(load_active_session(conn));
  if (!session) return fail(kNotSignedInMessage);
  return session->id;
}

}  // namespace tessoly::store
