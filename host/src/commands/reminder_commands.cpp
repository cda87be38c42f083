// Native reminders: this platform schedules none, so every command answers from constants and the
// front end falls back to web notifications.
#include "commands/arg_readers.hpp"
#include "commands/catalogue.hpp"
#include "commands/handler_frame.hpp"
#include "commands/reply_writers.hpp"

namespace tessoly::commands {
namespace {

Reply unsupported_permission(const CommandCall&) {
  return ok_reply(write_reminder_permission_state(store::ReminderPermissionState{"unsupported", std::nullopt}));
}

Reply replace_native_reminders(const CommandCall& call) {
  auto requests = arg_value(call, "requests", &read_reminder_requests);
  if (!requests) return error_reply(requests.error());
  return error_reply("当前系统不支持原生提醒排程");
}

Reply clear_native_reminders(const CommandCall&) { return ok_reply(std::string(kNullReply)); }

Reply send_native_reminder_test_notification(const CommandCall&) { return error_reply("当前系统不支持原生测试通知"); }

Reply open_native_reminder_notification_settings(const CommandCall&) { return error_reply("当前系统不支持打开通知设置"); }

constexpr CommandEntry kEntries[] = {
    {"get_native_reminder_permission", true, unsupported_permission},
    {"request_native_reminder_permission", true, unsupported_permission},
    {"replace_native_reminders", true, replace_native_reminders},
    {"clear_native_reminders", true, clear_native_reminders},
    {"send_native_reminder_test_notification", true, send_native_reminder_test_notification},
    {"open_native_reminder_notification_settings", true, open_native_reminder_notification_settings},
};

}  // namespace

std::span<const CommandEntry> reminder_command_entries() { return kEntries; }

}  // namespace tessoly::commands
