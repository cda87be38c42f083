// Anniversaries and their records: every command needs the signed-in user; writes schedule a sync.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"
#include "store/anniversaries.hpp"
#include "store/anniversary_records.hpp"

namespace tessoly::commands {
namespace {

Result<std::string> list_user_anniversaries(const CommandCall& call) {
  auto user = TRY(open_for_user(call));
  return write_list(TRY(store::list_anniversaries(user.conn, user.owner)), &write_anniversary_summary);
}

// The input is read before open_for_user, so a malformed argument is reported without a user being
// looked up. The same order holds in the other handlers that take arguments.
Result<std::string> save_user_anniversary(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_anniversary_input));
  auto user = TRY(open_for_user(call));
  auto saved = TRY(store::save_anniversary(user.conn, user.owner, input));
  // The reply is built from what the store returned, not from the input.
  return write_anniversary_detail(saved);
}

Result<std::string> get_user_anniversary(const CommandCall& call) {
  auto id = TRY(arg_text(call, "anniversaryId"));
  auto user = TRY(open_for_user(call));
  // The owner goes to the store along with the id, so the lookup does not rest on an id supplied
  // by the caller alone.
  return write_anniversary_detail(TRY(store::get_anniversary(user.conn, user.owner, id)));
}

Result<std::string> remove_user_anniversary(const CommandCall& call) {
  auto id = TRY(arg_text(call, "anniversaryId"));
  auto user = TRY(open_for_user(call));
  TRY_VOID(store::remove_anniversary(user.conn, user.owner, id));
  return std::string(kNullReply);
}

// Both arguments are required. The wanted state is passed explicitly rather than toggled, so the
// caller says which state it wants, and the reply carries no data.
Result<std::string> pin_user_anniversary(const CommandCall& call) {
  auto id = TRY(arg_text(call, "anniversaryId"));
  auto pinned = TRY(arg_flag(call, "pinned"));
  auto user = TRY(open_for_user(call));
  TRY_VOID(store::pin_anniversary(user.conn, user.owner, id, pinned));
  return std::string(kNullReply);
}

// All three filters are optional and are handed to the store as read, so what a missing one means
// is decided in list_anniversary_records. Only a present argument of the wrong kind can fail
// before the user is opened.
Result<std::string> list_user_anniversary_records(const CommandCall& call) {
  auto anniversary_id = TRY(arg_optional_text(call, "anniversaryId"));
  auto start_date = TRY(arg_optional_text(call, "startDate"));
  auto end_date = TRY(arg_optional_text(call, "endDate"));
  auto user = TRY(open_for_user(call));
  auto records = TRY(store::list_anniversary_records(user.conn, user.owner, anniversary_id, start_date, end_date));
  return write_list(records, &write_anniversary_record_view);
}

Result<std::string> save_user_anniversary_record(const CommandCall& call) {
  auto input = TRY(arg_value(call, "input", &read_anniversary_record_input));
  auto user = TRY(open_for_user(call));
  auto saved = TRY(store::save_anniversary_record(user.conn, user.owner, input));
  return write_anniversary_record_view(saved);
}

// Each row ties a command name to its handler and states the arguments as text, where "?" marks
// those read with arg_optional_text. That text is separate from the handler's own reads, so a
// changed argument has to be edited in both places. A new handler that writes needs
// Schedules::sync, as the save, remove and pin rows have; the get and list rows schedule nothing.
constexpr CommandEntry kEntries[] = {
    {"list_user_anniversaries", Runs::on_caller, Schedules::nothing, list_user_anniversaries, "{}"},
    {"save_user_anniversary", Runs::on_caller, Schedules::sync, save_user_anniversary, "{input: AnniversaryInput}"},
    {"get_user_anniversary", Runs::on_caller, Schedules::nothing, get_user_anniversary, "{anniversaryId: text}"},
    {"remove_user_anniversary", Runs::on_caller, Schedules::sync, remove_user_anniversary, "{anniversaryId: text}"},
    {"pin_user_anniversary", Runs::on_caller, Schedules::sync, pin_user_anniversary,
     "{anniversaryId: text, pinned: flag}"},
    {"list_user_anniversary_records", Runs::on_caller, Schedules::nothing, list_user_anniversary_records,
     "{anniversaryId?: text, startDate?: text, endDate?: text}"},
    {"save_user_anniversary_record", Runs::on_caller, Schedules::sync, save_user_anniversary_record,
     "{input: AnniversaryRecordInput}"},
};

}  // namespace

// The span points into a constant array with static lifetime, so it stays valid for the whole run.
std::span<const CommandEntry> anniversary_command_entries() { return kEntries; }

}  // namespace tessoly::commands
