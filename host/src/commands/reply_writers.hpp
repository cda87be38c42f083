#pragma once
// Reply writers: each record as one compact JSON object with its keys in the reply's fixed
// order. Absent values are written as null (only a permission state leaves `detail` out);
// ill-formed UTF-8 from the database is written as U+FFFD, so writing never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reminder_records.hpp"
#include "store/records.hpp"
#include "sync/records.hpp"

namespace tessoly::commands {

std::string write_task_item(const store::TaskItem& item);
// The list of tasks written straight into one text sized for it beforehand: a listing of all tasks
// is megabytes, and growing it, or writing each task apart and copying it in, was a good part of
// the listing's time.
std::string write_task_list(const std::vector<store::TaskItem>& items);
std::string write_category_view(const store::CategoryView& view);
std::string write_anniversary_summary(const store::AnniversarySummary& summary);
std::string write_anniversary_detail(const store::AnniversaryDetail& detail);
std::string write_anniversary_record_view(const store::AnniversaryRecordView& view);
std::string write_user_session(const store::UserSession& session);
std::string write_boot_state(const store::BootState& state);
std::string write_reminder_permission_state(const ReminderPermissionState& state);
std::string write_sync_status(const sync::SyncStatus& status);

// A list reply: the records' texts in order inside brackets, "[]" when empty.
template <typename R>
std::string write_list(const std::vector<R>& items, std::string (*writer)(const R&)) {
  std::string out = "[";
  for (const R& item : items) {
    if (out.size() > 1) out += ',';
    out += writer(item);
  }
  out += ']';
  return out;
}

// Plain values.
inline constexpr std::string_view kNullReply = "null";
std::string write_text(std::string_view text);
std::string write_optional_text(const std::optional<std::string>& text);
std::string write_flag(bool flag);
std::string write_i64(std::int64_t number);

}  // namespace tessoly::commands
