/*
 * Turns the text of a pull reply into a PullPage while the parser walks over it.
 * read_pull_page_text hands a PageReader to sax_parse_json, whose events move level_ from top
 * through page, list, change and data and back out again. Values under an unwanted member are only
 * counted, with skip_depth_ finding their end. Each record notes which members were seen and read,
 * and its closing bracket settles the outcome: a failed change fails its list, and a failed list
 * fails the page. The result is taken after the parse, and once, since it is moved out.
 */
#include "sync/pull_page_reader.hpp"

#include <array>
#include <utility>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tessoly::sync {
namespace {

// A key's index is its slot, its place in the array form and its index in the flags below, so the
// keys, the flags and the enum must keep one order. The page [[], 5, false] reads as no changes,
// cursor 5 and no more to come.
constexpr std::array<std::string_view, 3> kPageKeys{"changes", "nextCursor", "hasMore"};
constexpr std::array<bool, 3> kPageRequired{true, true, true};
enum PageSlot { changes_slot, cursor_slot, has_more_slot };

// Only deletedAt may be missing. In the array form it stands before two required members, so a
// change that is not deleted needs null at index 3 there.
constexpr std::array<std::string_view, 6> kChangeKeys{"entity", "id", "updatedAt", "deletedAt", "deviceId", "data"};
constexpr std::array<bool, 6> kChangeRequired{true, true, true, false, true, true};
enum ChangeSlot { entity_slot, id_slot, updated_at_slot, deleted_at_slot, device_id_slot, data_slot };

// Lies below every slot, so a single range test catches both this and the N of an element too
// many.
constexpr int kUnknown = -1;

template <std::size_t N>
int slot_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return static_cast<int>(i);  // exact, case-sensitive
  }
  return kUnknown;
}

// A record being read, in its object or its array form. Each member's outcome is that of its last
// occurrence, so a later occurrence overrides an earlier one whether that one read or not.
template <std::size_t N>
struct RecordState {
  bool array_form = false;
  std::size_t next_index = 0;  // array form: the element to come
  int key_slot = kUnknown;     // object form: the member the last key named
  bool too_long = false;       // array form: more elements than members
  std::array<bool, N> seen{};
  std::array<bool, N> read{};

  // One state serves all changes in turn. Flags left from the change before would let an
  // incomplete one pass.
  void start(bool array) {
    *this = RecordState{};
    array_form = array;
  }
  // The member the next value fills: kUnknown for one that is skipped, N for an element too many.
  int take_slot() {
    // The key is used up by its value, so it can't name a second one.
    if (!array_form) return std::exchange(key_slot, kUnknown);
    const std::size_t index = next_index++;
    // On a page, a fourth element has index 3: it is skipped by the caller, but too_long stays set
    // and fails the record at its end.
    if (index >= N) {
      too_long = true;
      return static_cast<int>(N);
    }
    return static_cast<int>(index);
  }
  // The slot must be from 0 to N-1, as it indexes without a check; take_target filters out the
  // others.
  void record(int slot, bool ok) {
    seen[slot] = true;
    read[slot] = ok;
  }
  bool complete(const std::array<bool, N>& required) const {
    if (too_long) return false;
    for (std::size_t i = 0; i < N; ++i) {
      // A member that was present must have read, even an optional one: a deletedAt of "x" fails
      // the change, while a missing one passes.
      if (seen[i] ? !read[i] : required[i]) return false;
    }
    return true;
  }
};

// One scalar of the parser's.
struct Scalar {
  enum class Kind { null, boolean, integer, unsigned_, floating, string };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_ = 0;
  double floating = 0;
  // Points at the parser's own string, so it is good only during the callback that made this
  // scalar.
  std::string* text = nullptr;

  // A floating number is refused even when whole: 5.0 is no cursor, 5 is.
  std::optional<std::int64_t> i64() const {
    if (kind == Kind::integer) return integer;
    if (kind == Kind::unsigned_) return int64_of_unsigned(unsigned_);
    return std::nullopt;
  }
  // Moves the string out through the pointer, so a scalar is taken at most once.
  Json take() const {
    switch (kind) {
      case Kind::boolean: return Json(boolean);
      case Kind::integer: return Json(integer);
      case Kind::unsigned_: return Json(unsigned_);
      case Kind::floating: return Json(floating);
      case Kind::string: return Json(std::move(*text));
      default: return Json(nullptr);
    }
  }
};

// nlohmann's SAX interface. Nothing stops at a record that fails to read: the text is parsed to its
// end, so text that is not JSON is told apart from JSON that is not a page.
class PageReader {
 public:
  explicit PageReader(std::uint64_t max_values) : values_left_(max_values) {}

  bool null() { return scalar({}); }
  bool boolean(bool value) { return scalar({.kind = Scalar::Kind::boolean, .boolean = value}); }
  bool number_integer(Json::number_integer_t value) { return scalar({.kind = Scalar::Kind::integer, .integer = value}); }
  // nlohmann reports integers without a minus sign here and negative ones through number_integer,
  // so 5 and -5 come by different ways.
  bool number_unsigned(Json::number_unsigned_t value) {
    return scalar({.kind = Scalar::Kind::unsigned_, .unsigned_ = value});
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return scalar({.kind = Scalar::Kind::floating, .floating = value});
  }
  bool string(Json::string_t& value) { return scalar({.kind = Scalar::Kind::string, .text = &value}); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return begin(false); }
  bool start_array(std::size_t) { return begin(true); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(Json::string_t& value) {
    // While skipping, level_ still names the record around the skipped value, and these keys are
    // not that record's.
    if (skip_depth_ > 0) return true;
    if (level_ == Level::page) page_.key_slot = slot_of(kPageKeys, value);
    if (level_ == Level::change) change_.key_slot = slot_of(kChangeKeys, value);
    if (level_ == Level::data) pending_key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool too_many_values() const { return too_many_values_; }
  std::uint64_t values() const { return values_; }

  std::expected<PullPage, PullPageTextFailure> result() {
    // Also the outcome when the top value was a scalar, as page_read_ is then never set.
    if (!page_read_) return std::unexpected(PullPageTextFailure::not_a_page);
    return std::move(page_value_);
  }

 private:
  enum class Level { top, page, list, change, data, done };
  enum class Target { skip, page, page_member, change, change_member };
  struct Next {
    Target target;
    int slot = kUnknown;
  };

  // Uses up a key or an array place, so it must run exactly once for each value that stands
  // directly in a page or a change.
  Next take_target() {
    switch (level_) {
      case Level::top: return {Target::page};
      case Level::page: {
        const int slot = page_.take_slot();
        return slot < 0 || slot >= static_cast<int>(kPageKeys.size()) ? Next{Target::skip} : Next{Target::page_member, slot};
      }
      case Level::list: return {Target::change};
      case Level::change: {
        const int slot = change_.take_slot();
        return slot < 0 || slot >= static_cast<int>(kChangeKeys.size()) ? Next{Target::skip}
                                                                         : Next{Target::change_member, slot};
      }
      default: return {Target::skip};
    }
  }

  // Every value counts, one too many stops the parse.
  bool count_value() {
    // Containers count when they open. With a limit of 2, [1, 2] spends one on the array and one
    // on 1, then stops at 2 with values_ at 2.
    if (values_left_ == 0) {
      too_many_values_ = true;
      return false;
    }
    --values_left_;
    ++values_;
    return true;
  }

  bool scalar(const Scalar& value) {
    if (!count_value()) return false;
    // Tested after the count, so skipped values use up the allowance too.
    if (skip_depth_ > 0) return true;
    if (level_ == Level::data) {
      place(value.take());
      return true;
    }
    const Next next = take_target();
    switch (next.target) {
      case Target::page: level_ = Level::done; break;  // not an object or an array
      case Target::page_member: page_.record(next.slot, read_page_scalar(next.slot, value)); break;
      // One element that is not a record spoils the whole list; only a later "changes" array
      // raises the flag again.
      case Target::change: list_read_ = false; break;
      case Target::change_member: change_.record(next.slot, read_change_scalar(next.slot, value)); break;
      case Target::skip: break;
    }
    return true;
  }

  bool read_page_scalar(int slot, const Scalar& value) {
    if (slot == cursor_slot) {
      const auto cursor = value.i64();
      // A failed read leaves an earlier number in place, but the slot's read flag then fails the
      // page, so that number is not returned.
      if (cursor) page_value_.next_cursor = *cursor;
      return cursor.has_value();
    }
    if (slot == has_more_slot && value.kind == Scalar::Kind::boolean) {
      page_value_.has_more = value.boolean;
      return true;
    }
    return false;  // the changes are an array
  }

  bool read_change_scalar(int slot, const Scalar& value) {
    switch (slot) {
      case entity_slot: return take_text(value, change_value_.entity);
      case id_slot: return take_text(value, change_value_.id);
      case device_id_slot: return take_text(value, change_value_.device_id);
      case updated_at_slot: {
        const auto time = value.i64();
        if (time) change_value_.updated_at = *time;
        return time.has_value();
      }
      case deleted_at_slot: {
        if (value.kind == Scalar::Kind::null) {  // null reads as absent
          // Clears what an earlier occurrence stored: 7 followed by null ends as not deleted.
          change_value_.deleted_at.reset();
          return true;
        }
        const auto time = value.i64();
        if (time) change_value_.deleted_at = *time;
        return time.has_value();
      }
      // Only data_slot gets here, and any scalar will do for it, null included.
      default:
        change_value_.data = value.take();
        return true;
    }
  }

  static bool take_text(const Scalar& value, std::string& into) {
    if (value.kind != Scalar::Kind::string) return false;
    into = std::move(*value.text);
    return true;
  }
  static bool take_text(const Scalar& value, store::EntityKind& into) {
    if (value.kind != Scalar::Kind::string) return false;
    into = store::EntityKind(*value.text);
    return true;
  }

  bool begin(bool array) {
    if (!count_value()) return false;
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (level_ == Level::data) {
      // The pointer stays good because the parent gets no new element until this child has closed
      // and been popped.
      building_.push_back(&place(array ? Json::array() : Json::object()));
      return true;
    }
    const Next next = take_target();
    switch (next.target) {
      case Target::page:
        level_ = Level::page;
        page_.start(array);
        return true;
      case Target::change:
        level_ = Level::change;
        change_.start(array);
        // The last change was moved from or left half filled; without a fresh value its deleted_at
        // could carry over.
        change_value_ = SyncChange{};
        return true;
      case Target::page_member:
        if (next.slot == changes_slot && array) {
          level_ = Level::list;
          // A repeated "changes" starts over, both in its elements and in its outcome.
          list_.clear();
          list_read_ = true;
          return true;
        }
        page_.record(next.slot, false);
        break;
      case Target::change_member:
        if (next.slot == data_slot) {
          change_value_.data = array ? Json::array() : Json::object();
          building_.assign(1, &change_value_.data);
          level_ = Level::data;
          return true;
        }
        change_.record(next.slot, false);
        break;
      case Target::skip: break;
    }
    // The container just opened is level 1. For an unknown member holding {"y": []} the depth goes
    // 1, 2, 1, 0, and reading resumes after the last bracket.
    skip_depth_ = 1;
    return true;
  }

  bool end() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    switch (level_) {
      case Level::data:
        building_.pop_back();
        // No open container left means that `data` itself has closed, not one nested in it.
        if (building_.empty()) {
          change_.record(data_slot, true);
          level_ = Level::change;
        }
        break;
      case Level::change:
        if (change_.complete(kChangeRequired)) {
          list_.push_back(std::move(change_value_));
        } else {
          list_read_ = false;
        }
        level_ = Level::list;
        break;
      case Level::list:
        if (list_read_) page_value_.changes = std::move(list_);
        page_.record(changes_slot, list_read_);
        level_ = Level::page;
        break;
      case Level::page:
        // Later text is still parsed after this, so a good page followed by stray characters ends
        // as not_json.
        page_read_ = page_.complete(kPageRequired);
        level_ = Level::done;
        break;
      default: break;
    }
    return true;
  }

  // A member of the `data` value being built; a key named twice keeps its last value.
  Json& place(Json value) {
    Json& container = *building_.back();
    if (container.is_object()) {
      auto& members = container.get_ref<Json::object_t&>();
      // The key is moved out at once, before a nested object can bring keys of its own into
      // pending_key_.
      return members.insert_or_assign(std::move(pending_key_), std::move(value)).first->second;
    }
    auto& elements = container.get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    return elements.back();
  }

  Level level_ = Level::top;
  int skip_depth_ = 0;
  RecordState<3> page_;
  RecordState<6> change_;
  PullPage page_value_;
  SyncChange change_value_;
  std::vector<SyncChange> list_;
  bool list_read_ = true;
  bool page_read_ = false;
  std::vector<Json*> building_;  // the open containers of `data`, innermost last
  std::string pending_key_;
  std::uint64_t values_left_;
  std::uint64_t values_ = 0;
  bool too_many_values_ = false;
};

}  // namespace

std::expected<PullPage, PullPageTextFailure> read_pull_page_text(std::string_view text, std::uint64_t max_values,
                                                                 std::uint64_t* values_read) {
  PageReader reader(max_values);
  const auto refused = sax_parse_json(text, reader);
  if (values_read) *values_read = reader.values();
  // The reader's own flag is asked first, so that stopping at the limit is not taken for bad JSON.
  // The count was handed over above, whatever the outcome.
  if (reader.too_many_values()) return std::unexpected(PullPageTextFailure::too_many_values);
  if (refused == JsonRefusal::too_deep) return std::unexpected(PullPageTextFailure::too_deep);
  if (refused) return std::unexpected(PullPageTextFailure::not_json);
  return reader.result();
}

}  // namespace tessoly::sync
