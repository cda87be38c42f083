#pragma once
// The settings that travel with a user's data, and where each is stored: a flag column of `users`,
// or a text under a per-user key of `app_settings` (the prefix followed by the user id). The one
// table that the preferences, the sync's export and apply, and the wipe of an account read.
#include <array>
#include <string_view>

#include "store/records.hpp"

namespace tessoly::store {

inline constexpr const char* kLastTaskCategoryKeyPrefix = "last_task_category:";
inline constexpr const char* kLastTaskCategorySetting = "desktop.last_task_category";
inline constexpr const char* kLastTaskPriorityKeyPrefix = "last_task_priority:";
inline constexpr const char* kLastTaskPrioritySetting = "desktop.last_task_priority";

// Exactly one of the two places is set.
struct SyncedSetting {
  std::string_view id;              // the setting's id in the journal and on the sync wire
  const char* users_column;         // a flag of `users`; the names are fixed here, never input
  const char* key_prefix;           // a text of `app_settings`
};

// In their fixed order, the order of an export.
inline constexpr std::array<SyncedSetting, 5> kSyncedSettings = {{
    {"show_completed.tasks", "show_completed_all", nullptr},
    {"show_completed.week", "show_completed_week", nullptr},
    {"show_completed.month", "show_completed_month", nullptr},
    {kLastTaskCategorySetting, nullptr, kLastTaskCategoryKeyPrefix},
    {kLastTaskPrioritySetting, nullptr, kLastTaskPriorityKeyPrefix},
}};

// The setting of that id; null for an id that names none.
constexpr const SyncedSetting* find_synced_setting(std::string_view id) {
  for (const auto& setting : kSyncedSettings) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

// The show-finished flag of a task view.
constexpr const SyncedSetting& show_completed_setting(TaskView view) {
  switch (view) {
    case TaskView::week: return kSyncedSettings[1];
    case TaskView::month: return kSyncedSettings[2];
    case TaskView::all: break;
  }
  return kSyncedSettings[0];
}

}  // namespace tessoly::store
