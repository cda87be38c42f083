#pragma once
// The one local account of this machine and the signed-in user, who is the settings value
// "active_user_id" and is read again by every command. Nothing here is journaled.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr const char* kActiveUserKey = "active_user_id";
inline constexpr const char* kNotSignedInMessage = "当前未登录，请重新登录";

// True when no account exists yet.
Result<bool> needs_account_setup(Connection& conn);

// Creates the account and signs it in; refused once any account exists.
Result<UserSession> create_local_account(Connection& conn, const AccountInput& input);

// Signs in with the user name (ASCII letters in any case) and password.
Result<UserSession> login_local_account(Connection& conn, const AccountInput& input);

Status logout_local_account(Connection& conn);

// The active user's session; none when nobody is signed in or the stored id names no user.
Result<std::optional<UserSession>> load_active_session(Connection& conn);

Status set_active_user(Connection& conn, std::string_view user_id);

// The signed-in user's id, or "当前未登录，请重新登录"; a database error passes unchanged.
Result<std::string> require_active_user(Connection& conn);

}  // namespace tessoly::store
