/*
 * Turns the JSON arguments of a command call into typed values and records, or into the reason a
 * value was refused. Each record type has a static shape, a table of fields pairing a JSON key
 * with a reader and a member, and one generic pair of functions reads every shape from either an
 * object or an array. The `arg_*` functions look a key up in the call, run a reader on the value
 * and wrap its refusal with the command and key. `argument_records` walks the same tables to
 * describe the records, so readers and help text share one source.
 */
#include "commands/arg_readers.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#include "common/json_writer.hpp"

namespace tessoly::commands {

using namespace store;
using sync::Credentials;

namespace {

// Longer strings are not echoed back: an error text ends up in a notice on screen.
constexpr std::size_t kEchoLimit = 64;

// The limit counts bytes, not characters: 64 bytes are still echoed, 65 become "(a text of 65
// bytes)". Shorter text goes out as a JSON string, so quotes and control characters in it arrive
// escaped.
std::string echo_text(std::string_view text) {
  if (text.size() > kEchoLimit) return "(a text of " + std::to_string(text.size()) + " bytes)";
  return dump_compact(Json(std::string(text)));
}

// Names a refused value for an error text. Scalars are shown with their value, while arrays and
// objects are reduced to "sequence" and "map", so the size of their content never reaches the
// message.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_compact(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_compact(value) + "`";
    case Json::value_t::string:
      return "string " + echo_text(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// The number 5 where a text belongs gives "invalid type: integer `5`, expected a string". The
// value is echoed through `describe`, which is why `read_password` builds its own message instead.
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// A password sent with a wrong type is not echoed back: the refusal is shown and may be logged.
Result<std::string> read_password(const Json& value) {
  // `type_name` yields only the JSON type, so a password sent as 12345 is refused with "invalid
  // type: number, expected a string".
  if (!value.is_string()) return fail("invalid type: " + std::string(value.type_name()) + ", expected a string");
  return value.get<std::string>();
}

// For a number of an acceptable kind that does not fit: -1 read as u64 gives "invalid value:
// number `-1` is out of range, expected u64".
std::string out_of_range(const Json& value, std::string_view expected) {
  return "invalid value: number `" + dump_compact(value) + "` is out of range, expected " + std::string(expected);
}

// The parser turns an integer literal too large for its integer types into a float; such a
// float is refused as out of range rather than as a number with a fraction.
bool integer_beyond_range(const Json& value) {
  const double number = value.get<double>();
  // Integer literals from -2^63 to 2^64-1 stay integers in the parser, so the bounds start just
  // outside that span. The lower one is inclusive because -9223372036854775809 rounds to exactly
  // -2^63 as a double. The finite check is needed because an infinity equals its own truncation.
  // 50.0 and 1e3 fail both bounds and are refused by type instead.
  return std::isfinite(number) && std::trunc(number) == number && (number >= 0x1p64 || number <= -0x1p63);
}

// Reads every element with the same reader and stops at the first refusal, whose reason is passed
// on without the element's position. An empty array gives an empty vector; null is refused like
// any other non-array.
template <typename T>
Result<std::vector<T>> read_list(const Json& value, Result<T> (*reader)(const Json&)) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) items.push_back(TRY(reader(element)));
  return items;
}

// ---- Record shapes ----------------------------------------------------------------------

// Whether the object form may leave the field out.
enum class Missing { refused, keeps_default };

// Whether the array form may end before the field (only trailing fields may).
enum class ArrayEnd { required, may_be_left_off };

// One row of a shape. The two omission rules are separate because the forms differ: an object can
// lack any key, while an array can only end early. `read` is type-erased so that members of
// different types fit in one vector.
template <typename R>
struct Field {
  std::string_view key;
  Missing missing;
  ArrayEnd array_end;
  std::function<Status(const Json&, R&)> read;
  std::string_view kind;  // what the value must be, as `invoke --help` shows it
};

// The kind of value a member takes, by its type.
template <typename T>
constexpr std::string_view kind_of() {
  // The texts are shown to users by the help output. The final assertion depends on T, so it fires
  // only when a member type without a branch is used: a field of a new type does not compile until
  // it is given a kind here.
  if constexpr (std::is_same_v<T, std::string>) return "text";
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return "text or null";
  else if constexpr (std::is_same_v<T, bool>) return "flag";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "integer";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "integer >= 0";
  else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) return "[integer]";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "[text]";
  else if constexpr (std::is_same_v<T, std::vector<TaskChildInput>>) return "[TaskChildInput]";
  else static_assert(sizeof(T) == 0, "a member type without a kind");
}

// T is deduced from both the member and the reader, so a reader that yields another type than the
// member holds does not compile. Without further arguments a field is required in both forms.
template <typename R, typename T>
Field<R> field(std::string_view key, T R::*member, Result<T> (*reader)(const Json&),
               Missing missing = Missing::refused, ArrayEnd array_end = ArrayEnd::required) {
  return Field<R>{key, missing, array_end,
                  [member, reader](const Json& value, R& record) -> Status {
                    // The member is assigned only after the reader succeeded; on a refusal it
                    // keeps its default and the reason is returned.
                    record.*member = TRY(reader(value));
                    return {};
                  },
                  kind_of<T>()};
}

// The order of `fields` is part of the contract: it gives the positions of the array form, so
// inserting or moving a row changes what existing arrays mean. `name` must start with "struct ",
// which the help description cuts off by length.
template <typename R>
struct Shape {
  std::string name;  // "struct X"
  std::vector<Field<R>> fields;
};

// Values are read in key order and only then is anything checked for absence, so a wrong value is
// reported before a missing field. For a task input {"title": 5}, the refusal concerns the type of
// `title`, not the missing `notes`.
template <typename R>
Result<R> read_object(const Json& object, const Shape<R>& shape) {
  // Value-initialised, so a field that is left out keeps the default its record type gives it.
  R record{};
  std::vector<bool> seen(shape.fields.size(), false);
  // Json objects iterate in ascending byte order of their keys.
  for (const auto& [key, value] : object.items()) {
    // A key that matches no row runs off the end of this loop and is ignored without an error.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].key != key) continue;
      TRY_VOID(shape.fields[i].read(value, record));
      // Presence is tracked apart from the value, because a field explicitly set to its default,
      // such as a null id, still counts as sent.
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    // Missing fields are looked for in table order, so the first required one in the shape is the
    // one named.
    if (!seen[i] && shape.fields[i].missing == Missing::refused)
      return fail("missing field `" + std::string(shape.fields[i].key) + "`");
  }
  return record;
}

// Reads by position. For the child shape with its four fields, three elements are accepted and
// `sortOrder` keeps its default; two are refused with "invalid length 2" because `status` is
// required; five are refused with "invalid length 5". A field that may be missing from an object
// but not cut from an array needs a null to hold its place.
template <typename R>
Result<R> read_array(const Json& array, const Shape<R>& shape) {
  const std::size_t count = shape.fields.size();
  auto invalid_length = [&](std::size_t length) {
    return fail("invalid length " + std::to_string(length) + ", expected " + shape.name + " with " +
                std::to_string(count) + " elements");
  };
  R record{};
  // Stops at the shorter of the two lengths, so neither side is indexed past its end. Elements are
  // read before the length is judged, so a bad value is reported ahead of a wrong length.
  for (std::size_t i = 0; i < count && i < array.size(); ++i) TRY_VOID(shape.fields[i].read(array[i], record));
  for (std::size_t i = array.size(); i < count; ++i) {
    // The number reported is the position of the first required field that got no element, which
    // can be higher than the array's size when fields that may be left off come before it.
    if (shape.fields[i].array_end == ArrayEnd::required) return invalid_length(i);
  }
  if (array.size() > count) return invalid_length(array.size());
  return record;
}

// The form is chosen for each record on its own, so the children inside an object may themselves
// be arrays. Null and scalars are refused with the shape's name as the expectation.
template <typename R>
Result<R> read_record(const Json& value, const Shape<R>& shape) {
  if (value.is_object()) return read_object(value, shape);
  if (value.is_array()) return read_array(value, shape);
  return fail(invalid_type(value, shape.name));
}

// Short names for the tables below. A row with `kDefault` alone may be missing from an object but
// still needs its element in an array; `kLeftOff` relaxes the array form as well.
constexpr Missing kDefault = Missing::keeps_default;
constexpr ArrayEnd kLeftOff = ArrayEnd::may_be_left_off;

// Gives `read_list` the one-argument signature that a table row needs for its reader.
Result<std::vector<TaskChildInput>> read_children(const Json& value) { return read_list(value, read_task_child_input); }

// An object needs only `title` and `notes`. Because `notes` is required and comes last, an array
// needs all 14 elements, even though the fields before it may be left off. Fields read with
// `read_text` and `kDefault`, such as `priority`, may be absent but not null.
const Shape<TaskInput>& task_input_shape() {
  // Built once on first use and alive until the program ends, as the other shapes are. The help
  // descriptions hold views into it and rely on that lifetime.
  static const Shape<TaskInput> shape{
      "struct TaskInput",
      {field("id", &TaskInput::id, read_optional_text, kDefault),
       field("title", &TaskInput::title, read_text),
       field("categoryId", &TaskInput::category_id, read_optional_text, kDefault),
       field("plannedDate", &TaskInput::planned_date, read_optional_text, kDefault),
       field("plannedTime", &TaskInput::planned_time, read_optional_text, kDefault),
       field("plannedEndTime", &TaskInput::planned_end_time, read_optional_text, kDefault, kLeftOff),
       field("scheduleKind", &TaskInput::schedule_kind, read_text, kDefault, kLeftOff),
       field("priority", &TaskInput::priority, read_text, kDefault, kLeftOff),
       field("repeatRule", &TaskInput::repeat_rule, read_text, kDefault, kLeftOff),
       field("occurrenceOverrides", &TaskInput::occurrence_overrides, read_text, kDefault, kLeftOff),
       field("reminderOffsets", &TaskInput::reminder_offsets, read_i64_list, kDefault, kLeftOff),
       field("parentTaskId", &TaskInput::parent_task_id, read_optional_text, kDefault, kLeftOff),
       field("failureReason", &TaskInput::failure_reason, read_optional_text, kDefault, kLeftOff),
       field("notes", &TaskInput::notes, read_text)}};
  return shape;
}

// `includeCompleted` is the one required key, so an empty object is refused rather than taken as a
// query without filters.
const Shape<TaskQuery>& task_query_shape() {
  static const Shape<TaskQuery> shape{"struct TaskQuery",
                                      {field("search", &TaskQuery::search, read_optional_text, kDefault),
                                       field("startDate", &TaskQuery::start_date, read_optional_text, kDefault),
                                       field("endDate", &TaskQuery::end_date, read_optional_text, kDefault),
                                       field("includeCompleted", &TaskQuery::include_completed, read_flag)}};
  return shape;
}

// `status` is taken as any text here; the reader does not compare it with known states.
const Shape<TaskChildInput>& task_child_input_shape() {
  static const Shape<TaskChildInput> shape{
      "struct TaskChildInput",
      {field("id", &TaskChildInput::id, read_optional_text, kDefault),
       field("title", &TaskChildInput::title, read_text),
       field("status", &TaskChildInput::status, read_text),
       field("sortOrder", &TaskChildInput::sort_order, read_i64, kDefault, kLeftOff)}};
  return shape;
}

// `children` and `deletedIds` must both be sent even when there is nothing in them: an empty array
// passes, an absent key or null does not.
const Shape<TaskChildrenInput>& task_children_input_shape() {
  static const Shape<TaskChildrenInput> shape{
      "struct TaskChildrenInput",
      {field("parentTaskId", &TaskChildrenInput::parent_task_id, read_text),
       field("children", &TaskChildrenInput::children, read_children),
       field("deletedIds", &TaskChildrenInput::deleted_ids, read_text_list),
       field("occurrenceDate", &TaskChildrenInput::occurrence_date, read_optional_text, kDefault, kLeftOff)}};
  return shape;
}

const Shape<CategoryInput>& category_input_shape() {
  static const Shape<CategoryInput> shape{"struct CategoryInput",
                                          {field("id", &CategoryInput::id, read_optional_text, kDefault),
                                           field("name", &CategoryInput::name, read_text),
                                           field("color", &CategoryInput::color, read_text),
                                           field("icon", &CategoryInput::icon, read_text),
                                           field("sortOrder", &CategoryInput::sort_order, read_i64)}};
  return shape;
}

// `coverIndex` is refused when negative, but nothing here compares it with the number of `photos`,
// so an index past the end is read without complaint.
const Shape<AnniversaryInput>& anniversary_input_shape() {
  static const Shape<AnniversaryInput> shape{"struct AnniversaryInput",
                                             {field("id", &AnniversaryInput::id, read_optional_text, kDefault),
                                              field("kind", &AnniversaryInput::kind, read_text),
                                              field("title", &AnniversaryInput::title, read_text),
                                              field("date", &AnniversaryInput::date, read_text),
                                              field("notes", &AnniversaryInput::notes, read_text),
                                              field("pinned", &AnniversaryInput::pinned, read_flag),
                                              field("theme", &AnniversaryInput::theme, read_text),
                                              field("photos", &AnniversaryInput::photos, read_text_list),
                                              field("coverIndex", &AnniversaryInput::cover_index, read_u64)}};
  return shape;
}

const Shape<AnniversaryRecordInput>& anniversary_record_input_shape() {
  static const Shape<AnniversaryRecordInput> shape{
      "struct AnniversaryRecordInput",
      {field("anniversaryId", &AnniversaryRecordInput::anniversary_id, read_text),
       field("date", &AnniversaryRecordInput::date, read_text),
       field("notes", &AnniversaryRecordInput::notes, read_text),
       field("confirmed", &AnniversaryRecordInput::confirmed, read_flag)}};
  return shape;
}

// The password row uses `read_password`, not `read_text`, so that a value of the wrong type is not
// quoted in the refusal.
const Shape<AccountInput>& account_input_shape() {
  static const Shape<AccountInput> shape{"struct AccountInput",
                                         {field("username", &AccountInput::username, read_text),
                                          field("password", &AccountInput::password, read_password)}};
  return shape;
}

const Shape<Credentials>& credentials_shape() {
  static const Shape<Credentials> shape{"struct Credentials",
                                        {field("username", &Credentials::username, read_text),
                                         field("password", &Credentials::password, read_password)}};
  return shape;
}

// `triggerAt` accepts the whole signed range, zero and negative numbers included.
const Shape<ReminderNotificationRequest>& reminder_request_shape() {
  static const Shape<ReminderNotificationRequest> shape{
      "struct ReminderNotificationRequest",
      {field("identifier", &ReminderNotificationRequest::identifier, read_text),
       field("title", &ReminderNotificationRequest::title, read_text),
       field("body", &ReminderNotificationRequest::body, read_text),
       field("triggerAt", &ReminderNotificationRequest::trigger_at, read_i64)}};
  return shape;
}

// The comparison is exact, so "Week" is not a view.
std::optional<TaskView> view_named(std::string_view name) {
  if (name == "all") return TaskView::all;
  if (name == "week") return TaskView::week;
  if (name == "month") return TaskView::month;
  return std::nullopt;
}

// The unknown name is sent by the caller, so it passes through `echo_text` and a long one is
// replaced by its size.
Result<TaskView> known_view(std::string_view name) {
  if (auto view = view_named(name)) return *view;
  return fail("unknown variant " + echo_text(name) + R"(, expected one of "all", "week", "month")");
}

}  // namespace

// ---- Field kinds ------------------------------------------------------------------------

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null becomes an empty optional while "" stays a present, empty text; callers can tell the two
// apart.
Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return fail(invalid_type(value, "a string or null"));
  return value.get<std::string>();
}

Result<bool> read_flag(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// No number is rounded or converted from text: "5", true and 50.0 are all refused as a wrong type.
Result<std::int64_t> read_i64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // The parser stores non-negative literals as unsigned, so 2^63 arrives here as a valid JSON
      // integer and is refused only because it does not fit a signed 64-bit value.
      if (const auto number = json_int64(value)) return *number;
      return fail(out_of_range(value, "i64"));
    case Json::value_t::number_float:
      // Tells two refusals apart: 18446744073709551616 was written as an integer and is out of
      // range, while 50.0 falls through and is a floating point where an integer was expected.
      if (integer_beyond_range(value)) return fail(out_of_range(value, "i64"));
      [[fallthrough]];
    default:
      return fail(invalid_type(value, "i64"));
  }
}

Result<std::uint64_t> read_u64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    // The parser uses the signed type for negative literals only, but a Json value built in code
    // from a signed integer can be positive here. The sign is checked before the cast, which would
    // otherwise turn -1 into 2^64-1.
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < 0) return fail(out_of_range(value, "u64"));
      return static_cast<std::uint64_t>(number);
    }
    case Json::value_t::number_float:
      if (integer_beyond_range(value)) return fail(out_of_range(value, "u64"));
      [[fallthrough]];
    default:
      return fail(invalid_type(value, "u64"));
  }
}

Result<std::vector<std::int64_t>> read_i64_list(const Json& value) { return read_list(value, read_i64); }

Result<std::vector<std::string>> read_text_list(const Json& value) { return read_list(value, read_text); }

// ---- Records ----------------------------------------------------------------------------

Result<TaskInput> read_task_input(const Json& value) { return read_record(value, task_input_shape()); }

Result<TaskQuery> read_task_query(const Json& value) { return read_record(value, task_query_shape()); }

Result<TaskChildInput> read_task_child_input(const Json& value) {
  return read_record(value, task_child_input_shape());
}

Result<TaskChildrenInput> read_task_children_input(const Json& value) {
  return read_record(value, task_children_input_shape());
}

Result<CategoryInput> read_category_input(const Json& value) { return read_record(value, category_input_shape()); }

Result<AnniversaryInput> read_anniversary_input(const Json& value) {
  return read_record(value, anniversary_input_shape());
}

Result<AnniversaryRecordInput> read_anniversary_record_input(const Json& value) {
  return read_record(value, anniversary_record_input_shape());
}

Result<AccountInput> read_account_input(const Json& value) { return read_record(value, account_input_shape()); }

Result<Credentials> read_credentials(const Json& value) { return read_record(value, credentials_shape()); }

Result<ReminderNotificationRequest> read_reminder_request(const Json& value) {
  return read_record(value, reminder_request_shape());
}

Result<std::vector<ReminderNotificationRequest>> read_reminder_requests(const Json& value) {
  return read_list(value, read_reminder_request);
}

// The views in the result point into the shape and its keys, so it must only be given shapes that
// outlive the description. "struct TaskInput" becomes "TaskInput". `required` speaks of the object
// form; the array rule is not described.
template <typename R>
RecordDescription describe(const Shape<R>& shape) {
  RecordDescription record{std::string_view(shape.name).substr(std::string_view("struct ").size()), {}};
  for (const auto& f : shape.fields) record.fields.push_back({f.key, f.kind, f.missing == Missing::refused});
  return record;
}

// The list is kept by hand: a new shape is readable without being added here, but the help text
// will not show it.
const std::vector<RecordDescription>& argument_records() {
  static const std::vector<RecordDescription> records{
      describe(task_input_shape()),           describe(task_query_shape()),
      describe(task_child_input_shape()),     describe(task_children_input_shape()),
      describe(category_input_shape()),       describe(anniversary_input_shape()),
      describe(anniversary_record_input_shape()), describe(account_input_shape()),
      describe(credentials_shape()),          describe(reminder_request_shape())};
  return records;
}

// A view name, or an object whose one key is a view name and whose value is null.
Result<TaskView> read_task_view(const Json& value) {
  if (value.is_string()) return known_view(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // Checked before the first entry is touched, so an empty object is refused as a map with 0
    // keys instead of being dereferenced.
    if (value.size() != 1)
      return fail("invalid value: map with " + std::to_string(value.size()) + " keys, expected a map with exactly one key");
    const auto entry = value.items().begin();
    // {"week": null} reads the same as "week". The name is checked before the value, so {"day": 1}
    // is refused for its name and {"week": 1} for not being null.
    const TaskView view = TRY(known_view(entry.key()));
    if (!entry.value().is_null()) return fail(invalid_type(entry.value(), "null"));
    return view;
  }
  return fail(invalid_type(value, "enum TaskView"));
}

// ---- Arguments of a call ----------------------------------------------------------------

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args '" + std::string(key) + "' for command '" + std::string(command) + "': " + std::string(reason);
}

// The pointer refers into the call's own arguments and is valid only as long as they are.
// Arguments that are JSON but not an object, such as null or an array, count as having no keys, so
// a required argument is then reported as missing.
Result<const Json*> find_arg(const CommandCall& call, std::string_view key) {
  if (!call.args) return fail(argument_error(call.name, key, "the call carried a bytes payload, not an argument object"));
  if (!call.args->is_object()) return nullptr;
  const auto found = call.args->find(key);
  if (found == call.args->end()) return nullptr;
  return &*found;
}

Result<std::string> arg_text(const CommandCall& call, std::string_view key) { return arg_value(call, key, read_text); }

// Both the missing key and the wrong type are reported without the value, since `read_password`
// names only its type.
Result<std::string> arg_password(const CommandCall& call, std::string_view key) {
  return arg_value(call, key, read_password);
}

// A missing key and an explicit null both give an empty optional, which is why this does not go
// through `arg_value`, where a missing key is an error. A value of another type is still refused.
Result<std::optional<std::string>> arg_optional_text(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(find_arg(call, key));
  if (value == nullptr) return std::optional<std::string>{};
  auto read = read_optional_text(*value);
  if (!read) return fail(argument_error(call.name, key, read.error()));
  return std::move(*read);
}

Result<bool> arg_flag(const CommandCall& call, std::string_view key) { return arg_value(call, key, read_flag); }

Result<std::int64_t> arg_i64(const CommandCall& call, std::string_view key) { return arg_value(call, key, read_i64); }

}  // namespace tessoly::commands
