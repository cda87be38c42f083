/*
 * Checks how the JSON arguments of commands become typed values, and pins the exact text of the
 * refusals. Most checks are table rows: a reader is wrapped into a function that renders its
 * outcome as one string, `run` parses the row's JSON, applies the wrapper and compares the whole
 * text. The tests climb from single values and lists to whole records in object and array form,
 * then to the call-level helpers, which put the key and the command in front of a reader's
 * refusal. The last test holds the published record descriptions against what the readers accept
 * and against the record names in the command catalogue. No state passes from one test to another.
 */
#include "commands/arg_readers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "commands/catalogue.hpp"

namespace tessoly::commands {
namespace {

using namespace store;

// A reading outcome as one comparable text: "ok <value>" or the refusal's reason.
std::string shown(const std::string& value) { return value; }
// A string literal passed to `shown` would land here and print `true`, because a pointer converts
// to bool ahead of the conversion to std::string. Pass a std::string when adding a caller.
std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(std::int64_t value) { return std::to_string(value); }
std::string shown(std::uint64_t value) { return std::to_string(value); }
// An empty optional and the text `absent` render alike, so a row about a present text must use
// another word.
std::string shown(const std::optional<std::string>& value) { return value ? *value : "absent"; }
// The switch has no default, so a compiler that checks enum switches can point here when a view is
// added. The `?` after it serves only values outside the three names.
std::string shown(TaskView view) {
  switch (view) {
    case TaskView::all: return "all";
    case TaskView::week: return "week";
    case TaskView::month: return "month";
  }
  return "?";
}
// Must stay below the overloads for its element types: integers and std::string bring no lookup
// into this namespace, so the inner call finds just what is declared above it.
template <typename T>
std::string shown(const std::vector<T>& items) {
  std::string out;
  // The comma goes in front of an item once `out` holds something. For 10, 0, -5 the pieces are
  // `10`, `,0` and `,-5`, which gives `[10,0,-5]`; an empty list leaves `[]`.
  for (const auto& item : items) out += (out.empty() ? "" : ",") + shown(item);
  return "[" + out + "]";
}

using Reader = std::function<std::string(const Json&)>;

// T is deduced from the function pointer, so this takes plain functions of exactly this signature,
// and T needs a `shown` overload.
template <typename T>
Reader showing(Result<T> (*reader)(const Json&)) {
  return [reader](const Json& value) {
    auto read = reader(value);
    // The `ok ` prefix keeps a text that was read apart from a refusal with the same words. An
    // accepted empty text therefore renders as `ok` and a trailing space.
    return read ? "ok " + shown(*read) : read.error();
  };
}

// Records are only checked for being accepted here; their contents have tests of their own.
template <typename T>
Reader accepting(Result<T> (*reader)(const Json&)) {
  // Success collapses to a bare `ok` without the trailing space `showing` adds, so record types
  // need no `shown` overload.
  return [reader](const Json& value) {
    auto read = reader(value);
    return read ? std::string("ok") : read.error();
  };
}

// One table row. `json` is source text that still has to be parsed, and `expected` is the complete
// rendered outcome, not a fragment. The reader is held by value, so one wrapper can serve many
// rows.
struct Case {
  const char* name;
  Reader reader;
  const char* json;
  std::string expected;
};

// Applies each row's reader to its parsed JSON. A mismatch is recorded and the next row still
// runs, but a row whose JSON does not parse ends this function: the rows after it are skipped
// while the calling test goes on.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(c.reader(*value), c.expected) << c.name << ": " << c.json;
  }
}

// No kind converts from another: digits in a string are not a number, 0 and 1 are not flags, and
// null passes only where the optional text reader takes it.
TEST(FieldKinds, AcceptOnlyTheirOwnJsonTypes) {
  const auto i64 = showing(read_i64);
  const auto u64 = showing(read_u64);
  const auto flag = showing(read_flag);
  const auto text = showing(read_text);
  const auto optional_text = showing(read_optional_text);
  // Two families of refusal are told apart. A number written with a point or an exponent is an
  // `invalid type` even when it is whole, so `1e3` is refused and shown as `1000.0`. An integer
  // beyond the range is an `invalid value`. 2^63 still fits an unsigned 64-bit integer and is
  // echoed digit by digit, whereas 2^64 and -2^63-1 fit no 64-bit integer and appear in their
  // rounded floating-point form.
  run({
      {"i64 positive", i64, "50", "ok 50"},
      {"i64 negative", i64, "-5", "ok -5"},
      {"i64 largest", i64, "9223372036854775807", "ok 9223372036854775807"},
      {"i64 smallest", i64, "-9223372036854775808", "ok -9223372036854775808"},
      {"i64 refuses a decimal point even without fraction", i64, "50.0",
       "invalid type: floating point `50.0`, expected i64"},
      {"i64 refuses a fraction instead of truncating", i64, "50.5",
       "invalid type: floating point `50.5`, expected i64"},
      {"i64 refuses an exponent", i64, "1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"i64 refuses a string of digits", i64, R"("50")", R"(invalid type: string "50", expected i64)"},
      {"i64 refuses null", i64, "null", "invalid type: null, expected i64"},
      {"i64 refuses a flag", i64, "true", "invalid type: boolean `true`, expected i64"},
      {"i64 refuses 2^63 instead of wrapping", i64, "9223372036854775808",
       "invalid value: number `9223372036854775808` is out of range, expected i64"},
      {"i64 refuses -2^63-1 as out of range", i64, "-9223372036854775809",
       "invalid value: number `-9.223372036854776e+18` is out of range, expected i64"},
      {"u64 zero", u64, "0", "ok 0"},
      {"u64 largest", u64, "18446744073709551615", "ok 18446744073709551615"},
      {"u64 refuses a negative number", u64, "-1", "invalid value: number `-1` is out of range, expected u64"},
      {"u64 refuses a fraction", u64, "0.5", "invalid type: floating point `0.5`, expected u64"},
      {"u64 refuses 2^64", u64, "18446744073709551616",
       "invalid value: number `1.8446744073709552e+19` is out of range, expected u64"},
      {"flag true", flag, "true", "ok true"},
      {"flag false", flag, "false", "ok false"},
      {"flag refuses 1", flag, "1", "invalid type: integer `1`, expected a boolean"},
      {"flag refuses 0", flag, "0", "invalid type: integer `0`, expected a boolean"},
      {"flag refuses the word true", flag, R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {"flag refuses null", flag, "null", "invalid type: null, expected a boolean"},
      {"text copied unchanged", text, R"(" 中文 ")", "ok  中文 "},
      {"text may be empty", text, R"("")", "ok "},
      {"text refuses null", text, "null", "invalid type: null, expected a string"},
      {"text refuses a number", text, "5", "invalid type: integer `5`, expected a string"},
      {"text refuses an object", text, "{}", "invalid type: map, expected a string"},
      {"text refuses an array", text, "[]", "invalid type: sequence, expected a string"},
      {"optional text null is absent", optional_text, "null", "ok absent"},
      {"optional text string", optional_text, R"("x")", "ok x"},
      {"optional text refuses a flag", optional_text, "false",
       "invalid type: boolean `false`, expected a string or null"},
  });
}

// The limit is counted in bytes: a string of 65 is replaced by its size, so a refusal cannot grow
// with the input.
TEST(FieldKinds, LongStringsAreNotEchoedInRefusals) {
  const std::string long_text(65, 'a');
  EXPECT_EQ(read_i64(Json(long_text)).error(), "invalid type: string (a text of 65 bytes), expected i64");
  // The other side of the limit: 64 bytes are still quoted in full. Together the two checks place
  // the switch exactly between 64 and 65.
  EXPECT_EQ(read_i64(Json(std::string(64, 'a'))).error(),
            "invalid type: string \"" + std::string(64, 'a') + "\", expected i64");
}

// One bad element refuses the whole list, and the refusal is the element reader's own text,
// without the position. In `[1,"5"]` the valid 1 is dropped and the message speaks only of the
// string "5".
TEST(FieldKinds, ListsRefuseNullAndAnyBadElement) {
  const auto offsets = showing(read_i64_list);
  const auto texts = showing(read_text_list);
  run({
      {"offsets keep their order", offsets, "[10,0,-5]", "ok [10,0,-5]"},
      {"empty list", offsets, "[]", "ok []"},
      {"null is not an empty list", offsets, "null", "invalid type: null, expected a sequence"},
      {"element with decimal point", offsets, "[10.0]", "invalid type: floating point `10.0`, expected i64"},
      {"element string of digits", offsets, R"([1,"5"])", R"(invalid type: string "5", expected i64)"},
      {"element 2^63", offsets, "[9223372036854775808]",
       "invalid value: number `9223372036854775808` is out of range, expected i64"},
      {"text list", texts, R"(["a","b"])", "ok [a,b]"},
      {"text list refuses null elements", texts, R"(["a",null])", "invalid type: null, expected a string"},
  });
}

// `title` and `notes` are the two keys an object cannot leave out. The other twelve fields show
// here what they become when absent: an empty optional, an empty list or a fixed text.
TEST(TaskInputReader, ObjectWithTitleAndNotesTakesEveryDefault) {
  auto input = read_task_input(*parse_json(R"({"title":"买菜","notes":""})"));
  ASSERT_TRUE(input) << input.error();
  // Tests that the optional holds nothing, which differs from holding an empty text. `notes` below
  // was given as an empty text and stays one.
  EXPECT_FALSE(input->id);
  EXPECT_EQ(input->title, "买菜");
  EXPECT_FALSE(input->category_id);
  EXPECT_FALSE(input->planned_date);
  EXPECT_FALSE(input->planned_time);
  EXPECT_FALSE(input->planned_end_time);
  EXPECT_EQ(input->schedule_kind, "all_day");
  EXPECT_EQ(input->priority, "not_urgent_not_important");
  EXPECT_EQ(input->repeat_rule, R"({"kind":"none"})");
  // Counts the compact spelling: two braces, a colon and two quoted words of six bytes each make
  // 15. A default written with a space after the colon would be 16.
  EXPECT_EQ(input->repeat_rule.size(), 15u);
  EXPECT_EQ(input->occurrence_overrides, "{}");
  EXPECT_TRUE(input->reminder_offsets.empty());
  EXPECT_FALSE(input->parent_task_id);
  EXPECT_FALSE(input->failure_reason);
  EXPECT_EQ(input->notes, "");
}

// The field values all differ, so two fields swapped in the reader cannot go unnoticed. The
// unknown `updatedAt` holds an object to show that its value is not looked at.
TEST(TaskInputReader, TakesEveryFieldOfTheObjectForm) {
  auto input = read_task_input(*parse_json(R"({
    "id":"t1","title":" a ","categoryId":"c1","plannedDate":"2026-01-02","plannedTime":"08:00",
    "plannedEndTime":"09:00","scheduleKind":"range","priority":"urgent_important",
    "repeatRule":"{\"kind\":\"daily\"}","occurrenceOverrides":"{\"x\":1}","reminderOffsets":[10,0,-5],
    "parentTaskId":"p1","failureReason":"r","notes":"n","updatedAt":{"ignored":true}})"));
  ASSERT_TRUE(input) << input.error();
  // Comparing an optional with a value is false when the optional is empty, so these lines check
  // presence as well.
  EXPECT_EQ(input->id, "t1");
  // The surrounding spaces must survive: reading copies the title and does not trim it.
  EXPECT_EQ(input->title, " a ");
  EXPECT_EQ(input->category_id, "c1");
  EXPECT_EQ(input->planned_date, "2026-01-02");
  EXPECT_EQ(input->planned_time, "08:00");
  EXPECT_EQ(input->planned_end_time, "09:00");
  EXPECT_EQ(input->schedule_kind, "range");
  EXPECT_EQ(input->priority, "urgent_important");
  // The rule travels as a string that contains JSON, not as a nested object. Only the outer
  // string's escapes are undone; the inner text is kept as it came.
  EXPECT_EQ(input->repeat_rule, R"({"kind":"daily"})");
  EXPECT_EQ(input->occurrence_overrides, R"({"x":1})");
  // The offsets keep their order and sign. The extra parentheses are needed because the macro
  // would otherwise split the braced list at its commas.
  EXPECT_EQ(input->reminder_offsets, (std::vector<std::int64_t>{10, 0, -5}));
  EXPECT_EQ(input->parent_task_id, "p1");
  EXPECT_EQ(input->failure_reason, "r");
  EXPECT_EQ(input->notes, "n");
}

// Array elements have no names, so the position alone decides the field: `title` is at 1,
// `scheduleKind` at 6, `reminderOffsets` at 10 and `notes` at 13. Inserting or moving a field in
// the reader's list changes the meaning of every later position.
TEST(TaskInputReader, ArrayFormTakesFieldsByPosition) {
  auto input = read_task_input(*parse_json(
      R"(["t1","a",null,"2026-01-02",null,null,"point","urgent_important","{}","{}",[5],null,"why","n"])"));
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->id, "t1");
  EXPECT_EQ(input->title, "a");
  EXPECT_FALSE(input->category_id);
  EXPECT_EQ(input->planned_date, "2026-01-02");
  EXPECT_EQ(input->schedule_kind, "point");
  EXPECT_EQ(input->repeat_rule, "{}");
  EXPECT_EQ(input->reminder_offsets, std::vector<std::int64_t>{5});
  EXPECT_EQ(input->failure_reason, "why");
  EXPECT_EQ(input->notes, "n");
}

// An object is refused in two stages. The keys present are type-checked first, in byte order; only
// then are absent required fields looked for, in field order. So `{"title":1,"priority":2}`
// complains about the 2, since `p` sorts before `t`, and `{"priority":null}` gets a type error
// although `title` is absent too.
TEST(RecordReaders, RefuseInTheFixedOrder) {
  const auto task = accepting(read_task_input);
  const auto query = accepting(read_task_query);
  const auto child = accepting(read_task_child_input);
  const auto children = accepting(read_task_children_input);
  const auto anniversary = accepting(read_anniversary_input);
  const auto requests = accepting(read_reminder_requests);
  // Holds eight keys and leaves out `id`. The row below it in the table drops `coverIndex` as well
  // and is refused, which shows that `id` alone may be absent.
  const char* anniversary_ok =
      R"({"kind":"birthday","title":"t","date":"2000-01-01","notes":"","pinned":false,"theme":"x","photos":[],"coverIndex":0})";
  // Leaving a key out and giving it null are separate cases. `categoryId` allows both. `priority`,
  // `reminderOffsets` and `sortOrder` have a default when absent, yet refuse null. Required keys
  // such as `parentTaskId` refuse both. For a password the refusal says just `number`, without the
  // value that other fields echo.
  run({
      {"both required keys missing names title", task, "{}", "missing field `title`"},
      {"notes is required", task, R"({"title":"a"})", "missing field `notes`"},
      {"a type error comes before a missing key", task, R"({"priority":null})",
       "invalid type: null, expected a string"},
      {"keys are checked in byte order, not field order", task, R"({"title":1,"priority":2})",
       "invalid type: integer `2`, expected a string"},
      {"upper-case keys sort first and are not field keys", task, R"({"Title":1,"notes":5,"title":"a"})",
       "invalid type: integer `5`, expected a string"},
      {"keys match case-sensitively", task, R"({"Title":"a","notes":""})", "missing field `title`"},
      {"categoryId null is absent", task, R"({"title":"a","notes":"","categoryId":null})", "ok"},
      {"priority null is refused", task, R"({"title":"a","notes":"","priority":null})",
       "invalid type: null, expected a string"},
      {"reminderOffsets null is refused", task, R"({"title":"a","notes":"","reminderOffsets":null})",
       "invalid type: null, expected a sequence"},
      {"repeatRule object is refused", task, R"({"title":"a","notes":"","repeatRule":{"kind":"none"}})",
       "invalid type: map, expected a string"},
      {"unknown keys are ignored whatever their value", task,
       R"({"title":"a","notes":"","updatedAt":1.5,"zzz":null})", "ok"},
      {"empty query is refused", query, "{}", "missing field `includeCompleted`"},
      {"query with only includeCompleted", query, R"({"includeCompleted":false})", "ok"},
      {"includeCompleted as a string", query, R"({"includeCompleted":"false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {"child without sortOrder", child, R"({"title":"a","status":"todo"})", "ok"},
      {"child sortOrder null is refused", child, R"({"title":"a","status":"todo","sortOrder":null})",
       "invalid type: null, expected i64"},
      {"a bad child refuses the whole argument", children,
       R"({"parentTaskId":"p","children":[{"title":"a","status":"todo"},{"status":"todo"}],"deletedIds":[]})",
       "missing field `title`"},
      {"parentTaskId null is refused", children, R"({"parentTaskId":null,"children":[],"deletedIds":[]})",
       "invalid type: null, expected a string"},
      {"occurrenceDate may be missing", children, R"({"parentTaskId":"p","children":[],"deletedIds":[]})", "ok"},
      {"anniversary complete", anniversary, anniversary_ok, "ok"},
      {"anniversary id is the only optional field", anniversary,
       R"({"kind":"k","title":"t","date":"d","notes":"","pinned":true,"theme":"x","photos":[]})",
       "missing field `coverIndex`"},
      {"missing fields are named in field order", anniversary, R"({"kind":"birthday"})", "missing field `title`"},
      {"pinned 1 is refused", anniversary, R"({"pinned":1})", "invalid type: integer `1`, expected a boolean"},
      {"coverIndex -1 is refused", anniversary, R"({"coverIndex":-1})",
       "invalid value: number `-1` is out of range, expected u64"},
      {"coverIndex 0.5 is refused", anniversary, R"({"coverIndex":0.5})",
       "invalid type: floating point `0.5`, expected u64"},
      {"a mistyped password is not echoed", accepting(read_account_input), R"({"username":"u","password":123456})",
       "invalid type: number, expected a string"},
      {"nor in the array form of credentials", accepting(read_credentials), R"(["u",123456])",
       "invalid type: number, expected a string"},
      {"requests may be empty", requests, "[]", "ok"},
      {"requests must be an array", requests, "{}", "invalid type: map, expected a sequence"},
      {"a bad request refuses them all", requests,
       R"([{"identifier":"i","title":"t","body":"b","triggerAt":1},{"identifier":"i","title":"t","body":"b","triggerAt":1.0}])",
       "invalid type: floating point `1.0`, expected i64"},
  });
}

// One row for each of the ten record readers, since each names its own struct in the refusal.
// Neither objects nor arrays appear as wrong types here, because both are forms a record may take.
TEST(RecordReaders, RefuseOtherJsonTypesWithTheirStructText) {
  run({
      {"Credentials", accepting(read_credentials), "null", "invalid type: null, expected struct Credentials"},
      {"AccountInput", accepting(read_account_input), R"("ab")",
       R"(invalid type: string "ab", expected struct AccountInput)"},
      {"CategoryInput", accepting(read_category_input), "1", "invalid type: integer `1`, expected struct CategoryInput"},
      {"AnniversaryInput", accepting(read_anniversary_input), "true",
       "invalid type: boolean `true`, expected struct AnniversaryInput"},
      {"AnniversaryRecordInput", accepting(read_anniversary_record_input), "1.5",
       "invalid type: floating point `1.5`, expected struct AnniversaryRecordInput"},
      {"TaskInput", accepting(read_task_input), "null", "invalid type: null, expected struct TaskInput"},
      {"TaskChildInput", accepting(read_task_child_input), "null", "invalid type: null, expected struct TaskChildInput"},
      {"TaskChildrenInput", accepting(read_task_children_input), "null",
       "invalid type: null, expected struct TaskChildrenInput"},
      {"ReminderNotificationRequest", accepting(read_reminder_request), "null",
       "invalid type: null, expected struct ReminderNotificationRequest"},
      {"TaskQuery", accepting(read_task_query), "false", "invalid type: boolean `false`, expected struct TaskQuery"},
  });
}

// For a short array the reported length is the first position that is absent and has no default,
// which can exceed the real length. A task of 5 elements fills positions 5 to 12 with defaults and
// stops at `notes`, position 13, hence `invalid length 13`. With 4 elements it already stops at
// position 4, `plannedTime`, although the object form may leave that key out. An array that is too
// long is reported with its real length.
TEST(RecordReaders, ArrayFormsCheckTheirLength) {
  const auto account = accepting(read_account_input);
  const auto task = accepting(read_task_input);
  const auto query = accepting(read_task_query);
  const auto child = accepting(read_task_child_input);
  const auto children = accepting(read_task_children_input);
  const auto category = accepting(read_category_input);
  const auto record = accepting(read_anniversary_record_input);
  const auto request = accepting(read_reminder_request);
  const auto credentials = accepting(read_credentials);
  const auto anniversary = accepting(read_anniversary_input);
  // Types are checked while walking the positions, so `[1]` is refused for its first element and
  // not for being too short. Children of 3 elements pass because their fourth field has a default.
  run({
      {"account of two strings", account, R"(["u","p"])", "ok"},
      {"account too short", account, R"(["u"])", "invalid length 1, expected struct AccountInput with 2 elements"},
      {"account too long", account, R"(["u","p","x"])", "invalid length 3, expected struct AccountInput with 2 elements"},
      {"credentials empty", credentials, "[]", "invalid length 0, expected struct Credentials with 2 elements"},
      {"category too short", category, R"([null,"n","c","i"])",
       "invalid length 4, expected struct CategoryInput with 5 elements"},
      {"anniversary too short", anniversary, R"([null])",
       "invalid length 1, expected struct AnniversaryInput with 9 elements"},
      {"record too long", record, R"(["a","d","n",true,1])",
       "invalid length 5, expected struct AnniversaryRecordInput with 4 elements"},
      {"request too short", request, R"(["i","t","b"])",
       "invalid length 3, expected struct ReminderNotificationRequest with 4 elements"},
      {"task of 13 elements names notes", task, R"([null,"a",null,null,null,null,"all_day","p","{}","{}",[],null,null])",
       "invalid length 13, expected struct TaskInput with 14 elements"},
      {"task of 5 elements names notes", task, R"([null,"a",null,null,null])",
       "invalid length 13, expected struct TaskInput with 14 elements"},
      {"task of 4 elements names its length", task, R"([null,"a",null,null])",
       "invalid length 4, expected struct TaskInput with 14 elements"},
      {"task of 15 elements", task, R"([null,"a",null,null,null,null,"k","p","{}","{}",[],null,null,"n",1])",
       "invalid length 15, expected struct TaskInput with 14 elements"},
      {"element types are checked before the length", task, R"([1])", "invalid type: integer `1`, expected a string or null"},
      {"child of 3 elements", child, R"([null,"a","todo"])", "ok"},
      {"child of 2 elements", child, R"([null,"a"])", "invalid length 2, expected struct TaskChildInput with 4 elements"},
      {"children of 3 elements", children, R"(["p",[],[]])", "ok"},
      {"children of 2 elements", children, R"(["p",[]])",
       "invalid length 2, expected struct TaskChildrenInput with 4 elements"},
      {"query of 4 elements", query, "[null,null,null,true]", "ok"},
      {"query of 5 elements", query, "[null,null,null,true,1]", "invalid length 5, expected struct TaskQuery with 4 elements"},
      {"query of 3 elements", query, "[null,null,null]", "invalid length 3, expected struct TaskQuery with 4 elements"},
  });
}

// Covers what the length rows do not: where the values of an accepted array end up, and what a
// trailing field becomes when it is left out.
TEST(RecordReaders, ArrayFormDefaultsAndPositions) {
  auto child = read_task_child_input(*parse_json(R"(["c1","a","done"])"));
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->id, "c1");
  EXPECT_EQ(child->status, "done");
  // The array stopped after the status, so this is the default. The list further down passes a 7
  // in the same position, which shows that the position is read at all.
  EXPECT_EQ(child->sort_order, 0);

  auto account = read_account_input(*parse_json(R"(["名字","密码"])"));
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->username, "名字");
  EXPECT_EQ(account->password, "密码");

  // Forms nest: the outer record is an array, and so is the child inside it. The second position
  // holds the list of children, the third the deleted ids.
  auto children = read_task_children_input(*parse_json(R"(["p",[["c","a","todo",7]],["x"]])"));
  ASSERT_TRUE(children) << children.error();
  // Must be an ASSERT, because the next line indexes the list and an empty one has no element 0.
  ASSERT_EQ(children->children.size(), 1u);
  EXPECT_EQ(children->children[0].sort_order, 7);
  EXPECT_EQ(children->deleted_ids, std::vector<std::string>{"x"});
  EXPECT_FALSE(children->occurrence_date);
}

// A view is either its bare name or an object with that name as the single key and null as its
// value. The number of keys is judged before the names, so `{"all":null,"week":null}` is refused
// although both names are known.
TEST(TaskViewReader, AcceptsANameOrAnObjectOfOneNullKey) {
  const auto view = showing(read_task_view);
  run({
      {"all", view, R"("all")", "ok all"},
      {"week", view, R"("week")", "ok week"},
      {"month", view, R"("month")", "ok month"},
      {"object whose one key is week", view, R"({"week":null})", "ok week"},
      {"names are case-sensitive", view, R"("Week")", R"(unknown variant "Week", expected one of "all", "week", "month")"},
      {"array holding week", view, R"(["week"])", "invalid type: sequence, expected enum TaskView"},
      {"non-null value", view, R"({"week":1})", "invalid type: integer `1`, expected null"},
      {"object with no key", view, "{}", "invalid value: map with 0 keys, expected a map with exactly one key"},
      {"object with two keys", view, R"({"all":null,"week":null})",
       "invalid value: map with 2 keys, expected a map with exactly one key"},
      {"object with an unknown key", view, R"({"day":null})",
       R"(unknown variant "day", expected one of "all", "week", "month")"},
      {"null", view, "null", "invalid type: null, expected enum TaskView"},
  });
}

// Builds a call with no app handle and no reply callback, the two null members. That is enough for
// the argument helpers, which look at the name and the arguments; such a call is not meant for
// dispatching.
CommandCall call_with(const char* name, const char* args) {
  return CommandCall{name, parse_json(args), nullptr, nullptr};
}

// A reader's refusal does not say where the value came from. The helpers add the argument key and
// the command name in front and leave the reader's own text unchanged behind the colon.
TEST(CallArguments, NameTheKeyAndTheCommand) {
  const auto progress = [](const char* args) {
    auto read = arg_i64(call_with("set_user_task_progress", args), "progress");
    return read ? "ok " + std::to_string(*read) : read.error();
  };
  // Reading settles the type only: 150 passes here, so any limit on progress has to be enforced by
  // whoever uses the value.
  EXPECT_EQ(progress(R"({"taskId":"t","progress":150})"), "ok 150");
  EXPECT_EQ(progress(R"({"taskId":"t"})"),
            "invalid args 'progress' for command 'set_user_task_progress': missing required key progress");
  // These arguments also lack `taskId`, yet the refusal concerns `progress`: a helper looks at the
  // one key it was asked for.
  EXPECT_EQ(progress(R"({"progress":50.5})"),
            "invalid args 'progress' for command 'set_user_task_progress': invalid type: floating point `50.5`, "
            "expected i64");
  EXPECT_EQ(progress(R"({"progress":50.0})"),
            "invalid args 'progress' for command 'set_user_task_progress': invalid type: floating point `50.0`, "
            "expected i64");

  // Two names appear in the refusal: `input` is the key of the call, `title` the field inside the
  // record that was passed under it.
  auto task = arg_value(call_with("save_user_task", R"({"input":{"notes":""}})"), "input", read_task_input);
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error(), "invalid args 'input' for command 'save_user_task': missing field `title`");
}

// The result has two levels: `read` says whether the argument was acceptable, `*read` whether it
// holds a text. An absent key and a null both give success with nothing inside.
TEST(CallArguments, OptionalTextTreatsNullAsMissing) {
  for (const char* args : {R"({})", R"({"categoryId":null})"}) {
    auto read = arg_optional_text(call_with("save_user_last_task_category", args), "categoryId");
    ASSERT_TRUE(read) << args;
    EXPECT_FALSE(*read) << args;
  }
  // Optional does not mean lenient: a value that is present with the wrong type is still refused.
  auto wrong = arg_optional_text(call_with("save_user_last_task_category", R"({"categoryId":3})"), "categoryId");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args 'categoryId' for command 'save_user_last_task_category': invalid type: integer `3`, "
            "expected a string or null");
}

TEST(CallArguments, RefuseABytesPayload) {
  // The empty optional stands for a call whose payload was not an argument object. The helper then
  // answers with a reason of its own instead of reporting a missing key.
  CommandCall call{"delete_user_task", std::nullopt, nullptr, nullptr};
  auto read = arg_text(call, "taskId");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "invalid args 'taskId' for command 'delete_user_task': the call carried a bytes payload, not an argument "
            "object");
}

// `invoke --help` lists each record with its fields: the list is the readers' own, so a field it
// calls required is one whose absence the reader refuses, and every record a command names is there.
TEST(ArgumentRecords, DescribeEveryRecordWithTheFieldsItsReaderRequires) {
  // The readers return results of different types; reducing each to accepted or refused lets them
  // share one map.
  const auto status = [](const auto& read) { return read.has_value(); };
  // Every described record needs an entry here, or the lookup in the loop below fails the test.
  const std::map<std::string_view, std::function<bool(const Json&)>> readers{
      {"TaskInput", [&](const Json& v) { return status(read_task_input(v)); }},
      {"TaskQuery", [&](const Json& v) { return status(read_task_query(v)); }},
      {"TaskChildInput", [&](const Json& v) { return status(read_task_child_input(v)); }},
      {"TaskChildrenInput", [&](const Json& v) { return status(read_task_children_input(v)); }},
      {"CategoryInput", [&](const Json& v) { return status(read_category_input(v)); }},
      {"AnniversaryInput", [&](const Json& v) { return status(read_anniversary_input(v)); }},
      {"AnniversaryRecordInput", [&](const Json& v) { return status(read_anniversary_record_input(v)); }},
      {"AccountInput", [&](const Json& v) { return status(read_account_input(v)); }},
      {"Credentials", [&](const Json& v) { return status(read_credentials(v)); }},
      {"ReminderNotificationRequest", [&](const Json& v) { return status(read_reminder_request(v)); }},
  };
  // One acceptable value for each kind of field that the descriptions use. A new kind has to be
  // added here, and its value must be one the readers accept, otherwise the complete object below
  // is refused.
  const std::map<std::string_view, Json> sample{
      {"text", "x"},          {"text or null", nullptr}, {"flag", true},           {"integer", 1},
      {"integer >= 0", 0},    {"[integer]", Json::array()}, {"[text]", Json::array()}, {"[TaskChildInput]", Json::array()}};
  std::set<std::string> described;
  for (const auto& record : argument_records()) {
    SCOPED_TRACE(std::string(record.name));
    described.insert(std::string(record.name));
    // Stops the test before `at` would throw for a name that has no reader.
    ASSERT_TRUE(readers.contains(record.name));
    const auto& read = readers.at(record.name);
    Json full = Json::object();
    for (const auto& field : record.fields) {
      ASSERT_TRUE(sample.contains(field.kind)) << field.kind;
      full[std::string(field.key)] = sample.at(field.kind);
    }
    // The complete object has to pass first. Without this, a refusal in the loop below could have
    // a cause other than the removed key.
    EXPECT_TRUE(read(full));
    for (const auto& field : record.fields) {
      // Takes one key at a time out of a fresh copy, so just that field is absent. The record must
      // then be refused exactly when the description calls the field required.
      Json without = full;
      without.erase(std::string(field.key));
      EXPECT_EQ(read(without), !field.required) << field.key;
    }
  }
  // Each described name was found in `readers` above, so equal sizes mean that the two sets are
  // the same and no reader lacks a description.
  EXPECT_EQ(described.size(), readers.size());
  // Matches a word that starts with a capital followed by at least one more letter, so lower-case
  // kinds such as `text` are passed over.
  const std::regex record_name("\\b[A-Z][A-Za-z]+");
  for (const auto& entry : all_command_entries()) {
    const std::string shape(entry.arguments);
    // The iterators refer to `shape` and `record_name` without copying them, so both must be named
    // variables that outlive the loop. A default-constructed iterator marks the end.
    for (std::sregex_iterator it(shape.begin(), shape.end(), record_name), end; it != end; ++it) {
      // TaskView is a name, not a record; the help lists its three values.
      if (it->str() != "TaskView") EXPECT_TRUE(described.contains(it->str())) << it->str() << " in " << entry.name;
    }
  }
  // The loop above proves only that description and reader agree, and they would also agree if
  // both made `sortOrder` optional. This pins the field as required.
  const auto category = std::ranges::find(argument_records(), std::string_view("CategoryInput"), &RecordDescription::name);
  ASSERT_NE(category, argument_records().end());
  EXPECT_TRUE(std::ranges::find(category->fields, std::string_view("sortOrder"), &RecordFieldDescription::key)->required);
}

}  // namespace
}  // namespace tessoly::commands
