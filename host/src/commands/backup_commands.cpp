// Backup and restore: no connection of the frame and no signed-in user, so they work on the
// sign-in screen too; no sync is scheduled.
#include "backup/backup.hpp"
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"

namespace tessoly::commands {
namespace {

using Operation = Result<std::string> (*)(const AppHandle&, const std::string&, const std::string&);

Result<std::string> run_with_path_and_password(const CommandCall& call, Operation operation) {
  auto path = TRY(arg_text(call, "backupPath"));
  auto password = TRY(arg_password(call, "password"));
  return write_text(TRY(operation(*call.app, path, password)));
}

Result<std::string> backup_app_data_command(const CommandCall& call) {
  return run_with_path_and_password(call, &backup::backup_app_data);
}

Result<std::string> restore_app_data_command(const CommandCall& call) {
  return run_with_path_and_password(call, &backup::restore_backup);
}

constexpr CommandEntry kEntries[] = {
    {"backup_app_data_command", Runs::on_caller, Schedules::nothing, backup_app_data_command,
     "{backupPath: text, password: text}"},
    {"restore_app_data_command", Runs::on_caller, Schedules::nothing, restore_app_data_command,
     "{backupPath: text, password: text}"},
};

}  // namespace

std::span<const CommandEntry> backup_command_entries() { return kEntries; }

}  // namespace tessoly::commands
