// Native reminders: this platform schedules none, so the commands answer from constants and the
// front end falls back to web notifications; only the notification settings are the desktop's.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"

namespace tessoly::commands {
namespace {

// Serves both permission commands, so requesting permission gives the same answer as reading it:
// {"status":"unsupported"}, without a detail key.
Result<std::string> unsupported_permission(const CommandCall&) {
  return write_reminder_permission_state(ReminderPermissionState{"unsupported", std::nullopt});
}

// The requests are still read, and the result dropped, so that a malformed argument reports its
// own error instead of the fixed message.
Result<std::string> replace_native_reminders(const CommandCall& call) {
  TRY(arg_value(call, "requests", &read_reminder_requests));
  return fail("当前系统不支持原生提醒排程");
}

// Succeeds where the replacing command fails: with nothing scheduled there is nothing to clear,
// and a caller may clear without handling an error.
Result<std::string> clear_native_reminders(const CommandCall&) { return std::string(kNullReply); }

Result<std::string> send_native_reminder_test_notification(const CommandCall&) {
  return fail("当前系统不支持原生测试通知");
}

// The desktop's own settings program, where the shell knows one; else its refusal.
Result<std::string> open_native_reminder_notification_settings(const CommandCall& call) {
  if (!call.app) return fail(std::string(AppHandle::kNoNotificationSettingsText));
  TRY_VOID(call.app->open_notification_settings());
  return std::string(kNullReply);
}

// Two command names share unsupported_permission. No entry schedules a sync, since no handler here
// opens the database or changes synced data.
constexpr CommandEntry kEntries[] = {
    {"get_native_reminder_permission", Runs::on_runtime, Schedules::nothing, unsupported_permission, "{}"},
    {"request_native_reminder_permission", Runs::on_runtime, Schedules::nothing, unsupported_permission, "{}"},
    {"replace_native_reminders", Runs::on_runtime, Schedules::nothing, replace_native_reminders,
     "{requests: [ReminderNotificationRequest]}"},
    {"clear_native_reminders", Runs::on_runtime, Schedules::nothing, clear_native_reminders, "{}"},
    {"send_native_reminder_test_notification", Runs::on_runtime, Schedules::nothing,
     send_native_reminder_test_notification, "{}"},
    {"open_native_reminder_notification_settings", Runs::on_runtime, Schedules::nothing,
     open_native_reminder_notification_settings, "{}"},
};

}  // namespace

// The view refers to static storage and may be kept by the caller.
std::span<const CommandEntry> reminder_command_entries() { return kEntries; }

}  // namespace tessoly::commands
