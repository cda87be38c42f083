/*
 * Checks the JSON entry points against each other and at their limits. Generated nesting and
 * malformed texts go through the value reader, its optional-returning counterpart and the SAX
 * reader, which must agree on what is refused. Further tests cover integer extraction at the edges
 * of the signed 64-bit range and compare the string writer with the library's own output.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include "common/json_writer.hpp"

namespace tessoly {
namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// The innermost value is a plain 0, which adds no level: objects(2) gives {"a":{"a":0}}, two
// levels deep.
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  return text + std::string(depth, '}');
}

// A SAX handler that takes everything, for the refusals of sax_parse_json alone.
struct TakeAll {
  // Returning true tells the parser to go on, so this handler never stops a parse by its own
  // choice.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool start_array(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

TEST(ReadJson, RefusesTextDeeperThanTheLimitAndWhatTheLibraryWouldReadLeniently) {
  struct Case {
    const char* name;
    std::string text;
    // Empty means the text is accepted.
    std::optional<JsonRefusal> refusal;
  };
  // The unclosed row is also invalid JSON, yet must be reported as too deep, so depth is judged
  // during reading and not after a complete parse. The NUL row states its length, 3 + 1 + 7 = 11,
  // because the text after the NUL is what must be noticed.
  const Case cases[] = {
      {"arrays at the limit", arrays(kMaxJsonDepth), std::nullopt},
      {"objects at the limit", objects(kMaxJsonDepth), std::nullopt},
      {"arrays one past it", arrays(kMaxJsonDepth + 1), JsonRefusal::too_deep},
      {"objects one past it", objects(kMaxJsonDepth + 1), JsonRefusal::too_deep},
      {"100,000 deep", arrays(100'000), JsonRefusal::too_deep},
      {"deep but not closed", std::string(100'000, '['), JsonRefusal::too_deep},
      {"a leading byte-order mark", "\xEF\xBB\xBF[1]", JsonRefusal::not_json},
      {"text after a NUL byte", std::string("[1]\0garbage", 11), JsonRefusal::not_json},
      {"a NUL byte alone", std::string(1, '\0'), JsonRefusal::not_json},
      {"not JSON", "[1] x", JsonRefusal::not_json},
      {"white space around a value", " [1]\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = read_json(c.text);
    // Turns the result into an optional refusal, so success and both kinds of failure fit one
    // comparison.
    EXPECT_EQ(value ? std::nullopt : std::optional(value.error()), c.refusal) << c.name;
    EXPECT_EQ(parse_json(c.text).has_value(), !c.refusal) << c.name;
    TakeAll sax;
    EXPECT_EQ(sax_parse_json(c.text, sax), c.refusal) << c.name;
  }
  // What is read can be written back: nothing deeper reaches the recursive writer.
  EXPECT_EQ(dump_compact(*read_json(arrays(kMaxJsonDepth))), arrays(kMaxJsonDepth));
}

}  // namespace
}  // namespace tessoly

namespace tessoly {
namespace {

// 9223372036854775808 is one past the signed maximum. It is valid JSON and must give no value
// instead of wrapping to a negative number. 1.0 is refused as well, because it is read as a
// floating-point number.
TEST(JsonInt64, OnlyIntegersWithinTheSignedRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1.0", std::nullopt},
      {"\"1\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_int64(*parse_json(c.text)), c.expected) << c.text;
}

// The expected text comes from the library with its replace handler; the default handler would
// throw on the malformed rows. The length 19 counts the embedded NUL and both trailing control
// characters.
TEST(JsonWriter, StringsAreEscapedAsTheLibraryDoesAndIllFormedUtf8BecomesReplacement) {
  const std::string cases[] = {
      "plain", "\"quoted\" \\ slash/", std::string("nul\0tab\tline\nbell\x07\x1f", 19), "中文 ✓", "\x7f",
      "stray \xff byte", "cut \xe4\xb8", "overlong \xc0\xaf",
  };
  for (const auto& text : cases) {
    std::string written;
    append_json_string(written, text);
    EXPECT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    EXPECT_TRUE(parse_json(written)) << text;  // always JSON a peer reads
  }
  // Spells out the bytes once, independent of the library: the stray FF becomes EF BF BD, and the
  // letters on either side stay.
  std::string written;
  append_json_string(written, "a\xff" "b");
  EXPECT_EQ(written, "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace tessoly
