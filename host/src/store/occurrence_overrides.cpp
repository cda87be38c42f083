/*
 * Checks, rewrites and reads the JSON that holds a repeating task's state per date. The text is
 * parsed into a tree, edited there and dumped again, and nothing is kept between calls.
 * Normalizing refuses a malformed object, while looking up ticked children and saving one
 * occurrence treat it as empty. Saving sends its edited tree through the normalizer before it
 * updates the task row, so what it stores meets the same entry rules.
 */
#include "store/occurrence_overrides.hpp"

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "store/child_progress.hpp"
#include "store/journal.hpp"
#include "store/task_children.hpp"
#include "store/task_save.hpp"

namespace tessoly::store {
namespace {

constexpr const char* kInvalidOverridesMessage = "重复事项实例配置无效";
constexpr const char* kInvalidStatusMessage = "重复事项实例状态无效";
constexpr const char* kInvalidFailureReasonMessage = "重复事项实例失败理由无效";
constexpr const char* kInvalidProgressMessage = "重复事项实例进度无效";
constexpr const char* kInvalidChildDoneIdsMessage = "重复事项实例子事项状态无效";

bool is_status(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text == "todo" || text == "done" || text == "failed";
}

// False also for a missing key or a value of another type, so callers can ask about a member
// without checking its type first.
bool has_string(const Json& entry, const char* key, std::string_view expected) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Both bounds are included. A number with a fraction such as 50.5 is neither integer kind and
// fails, as does the string "50".
bool is_progress(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 100;
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number >= 0 && number <= 100;
  }
  return false;
}

// Text that does not parse and valid JSON of another kind, such as an array, give the same
// message.
Result<Json> parse_object(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_object()) return fail(kInvalidOverridesMessage);
  return std::move(*value);
}

// Edits the entry in place and stops at the first bad member, possibly after earlier ones were
// rewritten, so the caller must drop the tree on failure. Members not looked up here pass through
// unchanged.
Status normalize_entry(Json& entry) {
  if (!entry.is_object()) return fail(kInvalidOverridesMessage);
  auto status = entry.find("status");
  if (status != entry.end() && !is_status(*status)) return fail(kInvalidStatusMessage);
  auto reason = entry.find("failureReason");
  if (reason != entry.end() && !reason->is_string() && !reason->is_null()) return fail(kInvalidFailureReasonMessage);

  const bool failed = has_string(entry, "status", "failed");
  // A reason is kept only beside the status "failed". With "done" and the reason "x" the reason
  // becomes null; a failed entry without a reason gains the key; an entry with neither is left
  // without it.
  if (reason != entry.end() || failed) {
    Json normalized = nullptr;
    if (failed) {
      std::optional<std::string> given;
      if (reason != entry.end() && reason->is_string()) given = reason->get<std::string>();
      auto trimmed = TRY(normalize_failure_reason(given));
      if (trimmed) normalized = std::move(*trimmed);
    }
    entry["failureReason"] = std::move(normalized);
  }

  auto progress = entry.find("progress");
  if (progress != entry.end() && !is_progress(*progress)) return fail(kInvalidProgressMessage);

  auto ids = entry.find("childDoneIds");
  if (ids != entry.end()) {
    // The limit counts ids before duplicates are dropped, so 501 copies of one id fail.
    if (!ids->is_array() || ids->size() > kMaxChildDoneIds) return fail(kInvalidChildDoneIdsMessage);
    Json unique = Json::array();
    std::unordered_set<std::string> seen;
    for (const auto& id : *ids) {
      if (!id.is_string()) return fail(kInvalidChildDoneIdsMessage);
      auto trimmed = trim_unicode(id.get_ref<const std::string&>());
      if (trimmed.empty()) return fail(kInvalidChildDoneIdsMessage);
      // Ids are compared after trimming and the first one keeps its place: [" a", "b", "a"]
      // becomes ["a", "b"].
      if (seen.insert(trimmed).second) unique.push_back(std::move(trimmed));
    }
    *ids = std::move(unique);
  }
  return {};
}

// The keys set here are the ones fill_finished_overrides can freeze into an occurrence; a field
// left out keeps following the series.
Json previous_snapshot(const TaskItem& task) {
  Json snapshot = Json::object();
  snapshot["title"] = task.title;
  snapshot["categoryId"] = optional_json(task.category_id);
  snapshot["plannedTime"] = optional_json(task.planned_time);
  snapshot["plannedEndTime"] = optional_json(task.planned_end_time);
  snapshot["scheduleKind"] = task.schedule_kind;
  snapshot["priority"] = task.priority;
  snapshot["reminderOffsets"] = task.reminder_offsets;
  snapshot["notes"] = task.notes;
  snapshot["repeatRule"] = task.repeat_rule;
  return snapshot;
}

}  // namespace

// One bad entry fails the whole text; no partly normalized result is returned.
Result<std::string> normalize_occurrence_overrides(std::string_view text) {
  Json overrides = TRY(parse_object(text));
  for (auto& [date, entry] : overrides.items()) {
    (void)date;
    TRY_VOID(normalize_entry(entry));
  }
  return dump_compact(overrides);
}

Result<std::string> fill_finished_overrides(const std::optional<TaskItem>& previous, std::string_view text) {
  if (!previous) return std::string(text);
  Json overrides = TRY(parse_object(text));
  const Json snapshot = previous_snapshot(*previous);
  for (auto& [date, entry] : overrides.items()) {
    (void)date;
    if (!entry.is_object()) return fail(kInvalidOverridesMessage);
    const bool finished = has_string(entry, "status", "done") || has_string(entry, "status", "failed");
    auto deleted = entry.find("deleted");
    // Only the boolean true counts as deleted; a 1 or the string "true" does not.
    const bool is_deleted = deleted != entry.end() && deleted->is_boolean() && deleted->get<bool>();
    if (!finished || is_deleted) continue;
    for (const auto& [key, value] : snapshot.items()) {
      // Presence decides, not the value: a member set to null stays null. Once frozen, a member is
      // not overwritten by a later call, so further edits of the series leave it alone.
      if (!entry.contains(key)) entry[key] = value;
    }
  }
  return dump_compact(overrides);
}

// Ids come back as stored, without trimming, and array elements that are not strings are skipped.
std::unordered_set<std::string> child_done_ids(std::string_view text, std::string_view date) {
  std::unordered_set<std::string> ids;
  auto overrides = parse_json(text);
  if (!overrides || !overrides->is_object()) return ids;
  auto entry = overrides->find(std::string(date));
  if (entry == overrides->end() || !entry->is_object()) return ids;
  auto done = entry->find("childDoneIds");
  if (done == entry->end() || !done->is_array()) return ids;
  for (const auto& id : *done) {
    if (id.is_string()) ids.insert(id.get<std::string>());
  }
  return ids;
}

// The overrides of all dates are written back from the parent's copy, so a stale parent would undo
// changes stored since it was read.
Status save_occurrence_children(Connection& conn, std::string_view owner, const TaskItem& parent,
                                std::string_view date, const std::vector<std::string>& done_ids,
                                const std::unordered_set<std::string>& deleted_ids, std::int64_t time) {
  Json overrides = parse_json(parent.occurrence_overrides).value_or(Json::object());
  if (!overrides.is_object()) overrides = Json::object();

  // Ids of deleted children leave the lists of every date, not just the one being saved. Progress
  // and status of the other dates stay as stored.
  if (!deleted_ids.empty()) {
    for (auto& [key, entry] : overrides.items()) {
      (void)key;
      if (!entry.is_object()) continue;
      auto ids = entry.find("childDoneIds");
      if (ids == entry.end() || !ids->is_array()) continue;
      Json kept = Json::array();
      for (auto& id : *ids) {
        if (id.is_string() && !deleted_ids.contains(id.get_ref<const std::string&>())) kept.push_back(std::move(id));
      }
      *ids = std::move(kept);
    }
  }

  // Indexing adds a missing date as null; the next line turns that, or any other non-object, into
  // an empty entry.
  Json& entry = overrides[std::string(date)];
  if (!entry.is_object()) entry = Json::object();

  // Counts the children as the database holds them now, so the caller's inserts and deletes of
  // children must come before this call.
  const auto total = TRY(count_live_children(conn, owner, parent.id));
  const auto done = static_cast<std::int64_t>(done_ids.size());

  entry["childDoneIds"] = done_ids;
  entry["progress"] = child_progress_share(done, total);
  if (!has_string(entry, "status", "failed")) {
    entry["status"] = total >= 1 && done >= total ? "done" : "todo";
    entry["failureReason"] = nullptr;
  }

  // Covers all dates, so an invalid entry under another date also stops the save before the row is
  // touched.
  const auto text = TRY(normalize_occurrence_overrides(dump_compact(overrides)));
  TRY(update_tasks_journaled(conn, owner,
                             "UPDATE tasks SET occurrence_overrides = ?1, updated_at = ?2 "
                             "WHERE id = ?3 AND owner_id = ?4 AND deleted_at IS NULL",
                             {SqlValue(text), SqlValue(time), SqlValue(parent.id), SqlValue(owner)}, time));
  return {};
}

}  // namespace tessoly::store
