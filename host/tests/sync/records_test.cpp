/*
 * Pins down how sync records are read from JSON text or parsed values and written back. The table
 * tests push each input through a reader and, where a record comes out, usually through the writer
 * too, then compare with one expected string or a refusal. Other tests build a change by hand to
 * check equality, member order and the treatment of bytes that are not UTF-8. Text form and value
 * form of a change must stay interchangeable: they may order members differently but carry the
 * same content and length.
 */
#include "sync/records.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"
#include "support/pull_page_reference.hpp"

namespace tessoly::sync {
namespace {

// Reads and writes back in one step, so an expected string checks the parsed fields and the
// written form together. A write failure gets its own prefix and cannot pass for a refusal.
std::string account_outcome(std::string_view text) {
  auto account = read_sync_account_text(text);
  if (!account) return "refused";
  auto written = write_sync_account_text(*account);
  return written ? *written : "write failed: " + written.error();
}

// What an account with no members given looks like when written. An absent lastSyncAt is still
// written as null, while an absent initialization is left out altogether.
constexpr const char* kDefaultAccount =
    R"({"serverUserId":"","username":"","token":"","cursor":0,"lastSyncAt":null,"bound":false})";

TEST(SyncAccountText, ReadsBothFormsAndWritesInDeclaredOrder) {
  struct Case {
    const char* name;
    std::string text;
    const char* written;  // or "refused"
  };
  // Places data inside four levels: the account, its initialization, the changes array and the
  // change. Nesting data kMaxJsonDepth - 3 deep therefore totals kMaxJsonDepth + 1, the first
  // depth to be refused.
  const auto snapshot_data = [](const std::string& data) {
    return R"({"initialization":{"sessionId":"s","pending":[],"changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":)" +
           data + "}]}}";
  };
  // The array form may stop early, the rest taking defaults: four elements set everything up to
  // cursor. It has seven places, so eight elements are refused. Unlike in a pull page, a known key
  // named twice is refused even with equal values, while unknown keys may repeat. Keys are
  // case-sensitive, so "Token" is unknown and its null does no harm, whereas a null "token" is
  // refused. Integers must be written as integers within signed 64 bits: 1.0 and 1e3 fail, -2^63
  // passes and 2^63 does not.
  const Case cases[] = {
      {"empty object", "{}", kDefaultAccount},
      {"a leading byte-order mark", "\xEF\xBB\xBF{}", "refused"},
      {"text after a NUL byte", std::string("{}\0x", 4), "refused"},
      {"snapshot data nested 100,000 deep", snapshot_data(std::string(100'000, '[') + std::string(100'000, ']')), "refused"},
      {"one level past the limit", snapshot_data(std::string(kMaxJsonDepth - 3, '[') + std::string(kMaxJsonDepth - 3, ']')),
       "refused"},
      {"empty array", " [ ] \n", kDefaultAccount},
      {"nulls of the optional members", R"({"lastSyncAt":null,"initialization":null})", kDefaultAccount},
      {"four array elements", R"(["u1","ann","tok",5])",
       R"({"serverUserId":"u1","username":"ann","token":"tok","cursor":5,"lastSyncAt":null,"bound":false})"},
      {"eight array elements", R"(["u1","ann","tok",5,null,false,null,1])", "refused"},
      {"unknown keys at every level are ignored",
       R"({"x":[1,{"cursor":"y"}],"Cursor":"z","bound":true,"initialization":{"sessionId":"s","extra":1,)"
       R"("changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":{"b":1,"a":{"z":null,"y":2.5}},"more":0}],)"
       R"("pending":[["task","t",1]]}})",
       R"({"serverUserId":"","username":"","token":"","cursor":0,"lastSyncAt":null,"bound":true,"initialization":)"
       R"({"sessionId":"s","changes":[{"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":{"a":{"y":2.5,"z":null},"b":1}}],)"
       R"("pending":[["task","t",1]]}})"},
      {"a repeated ignored key is no duplicate", R"({"x":1,"x":2})", kDefaultAccount},
      {"cursor named twice", R"({"cursor":1,"cursor":1})", "refused"},
      {"null token", R"({"token":null})", "refused"},
      {"trailing junk", "{} x", "refused"},
      {"two values", "{}{}", "refused"},
      {"JSON null", "null", "refused"},
      {"unfinished array", "[\"u\"", "refused"},
      {"empty text", "", "refused"},
      {"cursor 1.5", R"({"cursor":1.5})", "refused"},
      {"cursor 1.0", R"({"cursor":1.0})", "refused"},
      {"cursor 1e3", R"({"cursor":1e3})", "refused"},
      {"cursor as text", R"({"cursor":"5"})", "refused"},
      {"cursor 2^63", R"({"cursor":9223372036854775808})", "refused"},
      {"cursor -2^63", R"({"cursor":-9223372036854775808})",
       R"({"serverUserId":"","username":"","token":"","cursor":-9223372036854775808,"lastSyncAt":null,"bound":false})"},
      {"key of another letter case", R"({"Token":null})", kDefaultAccount},
      {"pending entry of two elements", R"({"initialization":{"sessionId":"s","changes":[],"pending":[["task","t"]]}})", "refused"},
      {"pending entry as an object",
       R"({"initialization":{"sessionId":"s","changes":[],"pending":[{"entity":"task","id":"t","updatedAt":1}]}})", "refused"},
      {"initialization of two elements", R"({"initialization":["s",[]]})", "refused"},
      {"snapshot change named twice", R"({"initialization":["s",[{"entity":"a","entity":"a","id":"i","updatedAt":1,"deviceId":"d","data":0}],[]]})",
       "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(account_outcome(c.text), c.written) << c.name;
}

TEST(SyncChangeText, ArityNullsAndRanges) {
  struct Case {
    const char* name;
    const char* text;
    const char* written;  // or "refused"
  };
  // A change, unlike an account, has no defaults for missing members apart from deletedAt, so an
  // array must have exactly six elements. An explicit null for deletedAt reads as absent and is
  // not written back. The kind is not checked at this level, so "gadget" reads. Inside data,
  // number types survive: 2^64-1 stays an integer and 5.0 keeps its fraction.
  const Case cases[] = {
      {"six elements", R"(["task","t",1,7,"d",{"k":1}])", R"({"entity":"task","id":"t","updatedAt":1,"deletedAt":7,"deviceId":"d","data":{"k":1}})"},
      {"deletedAt null is a live change", R"(["task","t",1,null,"d",null])", R"({"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":null})"},
      {"five elements", R"(["task","t",1,null,"d"])", "refused"},
      {"seven elements", R"(["task","t",1,null,"d",null,0])", "refused"},
      {"ends after updatedAt", R"(["task","t",1])", "refused"},
      {"an unknown kind reads", R"({"entity":"gadget","id":"","updatedAt":0,"deviceId":"","data":[]})",
       R"({"entity":"gadget","id":"","updatedAt":0,"deviceId":"","data":[]})"},
      {"data missing", R"({"entity":"task","id":"t","updatedAt":1,"deviceId":"d"})", "refused"},
      {"entity null", R"({"entity":null,"id":"t","updatedAt":1,"deviceId":"d","data":0})", "refused"},
      {"updatedAt 1.5", R"(["task","t",1.5,null,"d",0])", "refused"},
      {"updatedAt as text", R"(["task","t","5",null,"d",0])", "refused"},
      {"updatedAt 2^63", R"(["task","t",9223372036854775808,null,"d",0])", "refused"},
      {"big integers inside data stay integers",
       R"(["task","t",1,null,"d",[18446744073709551615,-9223372036854775808,5.0]])",
       R"({"entity":"task","id":"t","updatedAt":1,"deviceId":"d","data":[18446744073709551615,-9223372036854775808,5.0]})"},
      {"text escaped only where JSON requires", "[\"t/\\u00e9\\u0001\\\"\",\"i\",1,null,\"d\",0]",
       "{\"entity\":\"t/\xc3\xa9\\u0001\\\"\",\"id\":\"i\",\"updatedAt\":1,\"deviceId\":\"d\",\"data\":0}"},
  };
  for (const auto& c : cases) {
    // Each accepted text makes a full round trip, read, write and read again, and must give an
    // equal change. That catches a loss which the expected string alone might have recorded as
    // correct. Refused texts skip the trip.
    auto change = read_sync_change_text(c.text);
    std::string written;
    if (change) {
      ASSERT_TRUE(write_sync_change_text(*change, written)) << c.name;
      auto again = read_sync_change_text(written);
      ASSERT_TRUE(again) << c.name;
      EXPECT_TRUE(*again == *change) << c.name;
    }
    EXPECT_EQ(change ? written : "refused", c.written) << c.name;
  }
}

TEST(SyncChangeEquality, TellsIntegersFromFloatsAndIgnoresMemberOrder) {
  auto change = [](Json data, std::optional<std::int64_t> deleted = std::nullopt) {
    return SyncChange{"task", "t", 1, deleted, "d", std::move(data)};
  };
  EXPECT_TRUE(change(Json::parse(R"({"a":1,"b":[true]})")) == change(Json::parse(R"({"b":[true],"a":1})")));
  // Equality goes by number type as well as value, since 5 and 5.0 are written as different texts.
  // Signed and unsigned storage of the same integer must still compare equal, as the next line
  // checks.
  EXPECT_FALSE(change(Json(5)) == change(Json(5.0)));
  EXPECT_TRUE(change(Json(5)) == change(Json(std::uint64_t{5})));
  // Both numbers have the same 64 bits when -1 is converted to unsigned, so a comparison that
  // casts without looking at the sign would call them equal.
  EXPECT_FALSE(change(Json(-1)) == change(Json(std::uint64_t{18446744073709551615u})));
  // A deletedAt of 0 is a deletion time and not the absence of one, so the optional must be
  // compared as a whole, not through a default of 0.
  EXPECT_FALSE(change(Json(nullptr)) == change(Json(nullptr), 0));
}

TEST(SyncChangeValue, BodyOrderAndSameBytesAsText) {
  const SyncChange change{"task", "t1", 10, 20, "dev", Json::parse(R"({"z":1,"a":"x"})")};
  std::string text;
  ASSERT_TRUE(write_sync_change_text(change, text));
  const auto value = dump_compact(sync_change_to_value(change));
  EXPECT_EQ(value, R"({"data":{"a":"x","z":1},"deletedAt":20,"deviceId":"dev","entity":"task","id":"t1","updatedAt":10})");
  // The value sorts its members and the text keeps declared order, so the bytes differ in place
  // but not in number: both come to 97 here. The size of one form can then stand for the size of
  // the other.
  EXPECT_EQ(value.size(), text.size());
  auto back = read_sync_change_value(sync_change_to_value(change));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == change);
}

TEST(SyncChangeText, IllFormedUtf8IsWrittenAsReplacementInEveryForm) {
  // A record from an old or restored file may hold bytes that are not UTF-8: the change still goes,
  // with only those bytes replaced, and the stored text, the body and the value agree in length.
  const SyncChange change{"task", "t\xff", 10, std::nullopt, "dev", Json{{"title", "a\xe4\xb8"}}};
  std::string text;
  ASSERT_TRUE(write_sync_change_text(change, text));
  // The lone byte after "t" becomes one replacement character of three bytes. The two bytes after
  // "a" begin a three-byte sequence that never ends, and they are replaced together by one
  // character, not one each.
  EXPECT_EQ(text, "{\"entity\":\"task\",\"id\":\"t\xEF\xBF\xBD\",\"updatedAt\":10,\"deviceId\":\"dev\","
                  "\"data\":{\"title\":\"a\xEF\xBF\xBD\"}}");
  std::string body;
  ASSERT_TRUE(write_sync_change_body_text(change, body));
  EXPECT_EQ(body.size(), text.size());
  EXPECT_EQ(body, dump_compact(sync_change_to_value(change)));
  // Checks that the text reads, not that it equals the change, because the replaced bytes cannot
  // be recovered.
  EXPECT_TRUE(read_sync_change_text(text));
}

TEST(ReplyRecords, PullPageAndInitializationStatusValues) {
  struct Case {
    const char* name;
    const char* json;
    bool pull;  // read as PullPage, else as InitializationStatus
    bool reads;
  };
  // The array forms have a fixed length here too: three elements for a page, four for a status, so
  // the last case fails on its fifth. batchCount spans unsigned 64 bits, which lets 2^64-1 through
  // and stops -1. An unknown status word is accepted. One unreadable change refuses the whole
  // page, so no partial page comes out.
  const Case cases[] = {
      {"array-form last page", R"([[],5,false])", true, true},
      {"object with an extra member", R"({"changes":[],"nextCursor":1,"hasMore":true,"x":{}})", true, true},
      {"hasMore null", R"({"changes":[],"nextCursor":1,"hasMore":null})", true, false},
      {"nextCursor missing", R"({"changes":[],"hasMore":true})", true, false},
      {"one bad change spoils the page", R"([[{"entity":"task"}],1,false])", true, false},
      {"JSON null (a 204)", "null", true, false},
      {"empty received", R"({"sessionId":"s","status":"weird","batchCount":0,"received":[]})", false, true},
      {"batchCount -1", R"({"sessionId":"s","status":"active","batchCount":-1,"received":[]})", false, false},
      {"received with a fraction", R"(["s","active",2,[0,1.5]])", false, false},
      {"batchCount 2^64-1", R"(["s","active",18446744073709551615,[]])", false, true},
      {"four-element array too long", R"(["s","active",1,[],0])", false, false},
  };
  for (const auto& c : cases) {
    // The inputs are valid JSON throughout, so a false result comes from the record's shape and
    // not from parsing.
    const auto value = Json::parse(c.json);
    const bool reads = c.pull ? reference::read_pull_page_value(value).has_value() : read_initialization_status_value(value).has_value();
    EXPECT_EQ(reads, c.reads) << c.name;
  }
  auto page = reference::read_pull_page_value(Json::parse(R"([[],5,false])"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->next_cursor, 5);
  EXPECT_FALSE(page->has_more);
  EXPECT_TRUE(page->changes.empty());
}

}  // namespace
}  // namespace tessoly::sync
