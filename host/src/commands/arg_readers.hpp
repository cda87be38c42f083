#pragma once
// Readers of command arguments: the plain field kinds and the argument records.
//
// The value readers (`read_*`) take one JSON value and yield it or the reason it was refused.
// The call readers (`arg_*`) look a key up in the call's argument object and turn a refusal
// into the shell's argument error, which names the key and the command. Numbers are checked
// for their JSON type and range before any conversion: 50.0, 1e3 and 2^63 never become i64.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "commands/reminder_records.hpp"
#include "store/records.hpp"
#include "sync/records.hpp"

namespace tessoly::commands {

// ---- Field kinds ------------------------------------------------------------------------

Result<std::string> read_text(const Json& value);
Result<std::optional<std::string>> read_optional_text(const Json& value);  // null: absent
Result<bool> read_flag(const Json& value);
Result<std::int64_t> read_i64(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::vector<std::int64_t>> read_i64_list(const Json& value);
Result<std::vector<std::string>> read_text_list(const Json& value);

// ---- Records (object form, or array form by position) -------------------------------------

Result<store::TaskInput> read_task_input(const Json& value);
Result<store::TaskQuery> read_task_query(const Json& value);
Result<store::TaskView> read_task_view(const Json& value);
Result<store::TaskChildInput> read_task_child_input(const Json& value);
Result<store::TaskChildrenInput> read_task_children_input(const Json& value);
Result<store::CategoryInput> read_category_input(const Json& value);
Result<store::AnniversaryInput> read_anniversary_input(const Json& value);
Result<store::AnniversaryRecordInput> read_anniversary_record_input(const Json& value);
Result<store::AccountInput> read_account_input(const Json& value);
Result<sync::Credentials> read_credentials(const Json& value);
Result<ReminderNotificationRequest> read_reminder_request(const Json& value);
Result<std::vector<ReminderNotificationRequest>> read_reminder_requests(const Json& value);

// What each record's object form holds, from the readers' own tables (for `invoke --help`).
struct RecordFieldDescription {
  std::string_view key;
  std::string_view kind;
  bool required;  // false: may be left out
};

struct RecordDescription {
  std::string_view name;  // "CategoryInput"
  std::vector<RecordFieldDescription> fields;
};

const std::vector<RecordDescription>& argument_records();

// ---- Arguments of a call ----------------------------------------------------------------

// The shell's argument error: "invalid args 'KEY' for command 'NAME': REASON".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The value under `key`, or nullptr when the key is missing; fails when the call carried a
// byte body instead of an argument object.
Result<const Json*> find_arg(const CommandCall& call, std::string_view key);

// Reads the required argument `key` with `reader`.
template <typename T>
Result<T> arg_value(const CommandCall& call, std::string_view key, Result<T> (*reader)(const Json&)) {
  const Json* value = TRY(find_arg(call, key));
  if (value == nullptr) return fail(argument_error(call.name, key, "missing required key " + std::string(key)));
  auto read = reader(*value);
  if (!read) return fail(argument_error(call.name, key, read.error()));
  return std::move(*read);
}

Result<std::string> arg_text(const CommandCall& call, std::string_view key);
// A text whose refusal never shows the value sent, as a password's must not.
Result<std::string> arg_password(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> arg_optional_text(const CommandCall& call, std::string_view key);
Result<bool> arg_flag(const CommandCall& call, std::string_view key);
Result<std::int64_t> arg_i64(const CommandCall& call, std::string_view key);

}  // namespace tessoly::commands
