/*
 * Feeds the same JSON texts to two readers of a pull page, one working straight from the text and
 * one that parses to a value first, and demands the same result from both. outcome() flattens a
 * failure or a whole page into one string, so a case needs a single expected line.
 * outcome_of_value() maps the failures of the parsing route onto the same words. A new case must
 * therefore hold for both readers, failure kind included.
 */
#include "sync/pull_page_reader.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "support/pull_page_reference.hpp"

namespace tessoly::sync {
namespace {

// What the text reads as, in one line: the failure, or the page with its changes.
std::string outcome(const std::expected<PullPage, PullPageTextFailure>& page) {
  if (!page) {
    switch (page.error()) {
      case PullPageTextFailure::not_json: return "not JSON";
      case PullPageTextFailure::too_deep: return "too deep";
      default: return "not a page";
    }
  }
  std::string out = "page " + std::to_string(page->next_cursor) + (page->has_more ? " more" : " last");
  for (const auto& change : page->changes) {
    // An absent deletedAt prints as "-", which keeps it apart from a deletion at time 0. The data
    // is dumped again, not quoted from the input, so its keys come out sorted: {"k":[],"a":0} is
    // expected back as {"a":0,"k":[]}.
    out += " | " + std::string(change.entity.text()) + " " + change.id + " " + std::to_string(change.updated_at) + " " +
           (change.deleted_at ? std::to_string(*change.deleted_at) : "-") + " " + change.device_id + " " +
           dump_compact(change.data);
  }
  return out;
}

// Parsing fails here before the shape is looked at, which sets the precedence the text reader has
// to match: [[1],1,false holds a bad change and lacks its closing bracket, and the answer is "not
// JSON", not "not a page".
std::string outcome_of_value(std::string_view text) {
  const auto value = read_json(text);
  if (!value) return value.error() == JsonRefusal::too_deep ? "too deep" : "not JSON";
  auto page = reference::read_pull_page_value(*value);
  if (!page) return "not a page";
  return outcome(std::move(*page));
}

TEST(PullPageReader, ReadsTextAsTheParsedValueIsRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A depth of 2 gives [[]]. In the array form the page, its changes and the change already make
  // three levels around data, so kMaxJsonDepth - 3 lands exactly on the limit and kMaxJsonDepth -
  // 2 goes one past it.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // A repeated known key is no error and its last value decides, so a bad first "changes" is
  // forgiven and a bad last one is not. Array forms have a fixed length, three for a page and six
  // for a change. Skipped members still count for syntax and depth. The NUL case passes its
  // length, 12 characters of page plus the NUL and the x, because a plain literal would end at the
  // NUL and read as a good page.
  const Case cases[] = {
      {"data nested up to the limit", R"([[["t","i",1,null,"d",)" + nested(kMaxJsonDepth - 3) + "]],1,false]",
       "page 1 last | t i 1 - d " + nested(kMaxJsonDepth - 3)},
      {"data nested one past it", R"([[["t","i",1,null,"d",)" + nested(kMaxJsonDepth - 2) + "]],1,false]", "too deep"},
      {"a skipped member nested 100,000 deep", R"({"x":)" + nested(100'000) + R"(,"changes":[],"nextCursor":1,"hasMore":false})",
       "too deep"},
      {"a leading byte-order mark", "\xEF\xBB\xBF[[],1,false]", "not JSON"},
      {"text after a NUL byte", std::string("[[],1,false]\0x", 14), "not JSON"},
      {"both forms of a change",
       R"({"changes":[["task","a",1,null,"d",{"x":[{"y":1},2.5,"s",null,true]}],)"
       R"({"data":7,"deviceId":"e","updatedAt":-2,"deletedAt":3,"id":"b","entity":"category"}],"nextCursor":4,"hasMore":true})",
       R"(page 4 more | task a 1 - d {"x":[{"y":1},2.5,"s",null,true]} | category b -2 3 e 7)"},
      {"deletedAt null after a number reads as absent",
       R"([[{"entity":"t","id":"i","updatedAt":1,"deletedAt":5,"deviceId":"d","data":null,"deletedAt":null}],1,false])",
       "page 1 last | t i 1 - d null"},
      {"a container where a text belongs, then the text",
       R"([[{"entity":{"a":[1,{"b":2}]},"entity":"t","id":"i","updatedAt":1,"deviceId":"d","data":{}}],1,false])",
       "page 1 last | t i 1 - d {}"},
      {"data named twice keeps the last, keys inside it too",
       R"([[{"entity":"t","id":"i","updatedAt":1,"deviceId":"d","data":[1],"data":{"k":{"z":1},"k":[],"a":0}}],1,false])",
       R"(page 1 last | t i 1 - d {"a":0,"k":[]})"},
      {"unknown members of every kind are skipped",
       R"({"x":[[{"entity":5}]],"changes":[{"entity":"t","id":"i","updatedAt":1,"deviceId":"d","data":0,"q":{"r":[]}}],)"
       R"("nextCursor":2,"hasMore":false,"y":null})",
       "page 2 last | t i 1 - d 0"},
      {"changes twice, the first bad", R"({"changes":[{"entity":5}],"changes":[],"nextCursor":1,"hasMore":false})", "page 1 last"},
      {"changes twice, the last bad", R"({"changes":[],"changes":[1],"nextCursor":1,"hasMore":false})", "not a page"},
      {"changes as an object", R"({"changes":{},"nextCursor":1,"hasMore":false})", "not a page"},
      {"a change array of five", R"([[["t","i",1,null,"d"]],1,false])", "not a page"},
      {"a change array of seven", R"([[["t","i",1,null,"d",{},0]],1,false])", "not a page"},
      {"a page array of four", R"([[],1,false,[{}]])", "not a page"},
      {"a page array of two", R"([[],1])", "not a page"},
      {"a change that is a number", R"([[1],1,false])", "not a page"},
      {"updatedAt 1.0", R"([[["t","i",1.0,null,"d",{}]],1,false])", "not a page"},
      {"updatedAt -2^63", R"([[["t","i",-9223372036854775808,null,"d",{}]],1,false])",
       "page 1 last | t i -9223372036854775808 - d {}"},
      {"deletedAt as text", R"([[["t","i",1,"5","d",{}]],1,false])", "not a page"},
      {"a cursor that is an object", R"({"changes":[],"nextCursor":{"a":1},"hasMore":false})", "not a page"},
      {"a string page", R"("page")", "not a page"},
      {"an empty object", "{}", "not a page"},
      {"bad JSON after a bad record is still not JSON", R"([[1],1,false)", "not JSON"},
      {"bad JSON inside a skipped member", R"({"x":[1,],"changes":[],"nextCursor":1,"hasMore":false})", "not JSON"},
      {"two values", "[[],1,false] []", "not JSON"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(read_pull_page_text(c.text)), c.expected) << c.name;
    EXPECT_EQ(outcome_of_value(c.text), c.expected) << c.name << " (parsed value)";
  }
}

}  // namespace
}  // namespace tessoly::sync
