/*
 * Pins the text format between the page and the bridge: a JSON call with token, id, command and
 * arguments on the way in, and a script calling __reply or __callback on the way out. A bad
 * message comes back as a fault with a flag that tells whether an id was read, since a caller can
 * only be answered by its id.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace tessoly::shell {
namespace {

TEST(PageMessage, ReadsACall) {
  const auto message = parse_page_message(R"({"token":"t","id":3,"cmd":"get_boot_state","args":{"a":1}})", "t");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, 3u);
  EXPECT_EQ(message->cmd, "get_boot_state");
  EXPECT_EQ(message->args, (Json{{"a", 1}}));
}

TEST(PageMessage, MissingOrNullArgumentsAreAnEmptyObject) {
  for (const char* text : {R"({"token":"t","id":1,"cmd":"x"})", R"({"token":"t","id":1,"cmd":"x","args":null})"}) {
    const auto message = parse_page_message(text, "t");
    ASSERT_TRUE(message.has_value()) << text;
    EXPECT_EQ(message->args, Json::object()) << text;
  }
}

TEST(PageMessage, Faults) {
  struct Case {
    const char* name;
    const char* text;
    MessageFault fault;
    bool has_id;
  };
  // The token is judged before the rest: without the right one a message is untrusted and has_id
  // stays false, even where the id itself is usable. With the right token a bad call is malformed,
  // and has_id is true only if the id was good, which -1 is not.
  const std::vector<Case> cases{
      {"not JSON", "nope", MessageFault::untrusted, false},
      {"no token", R"({"id":1,"cmd":"x"})", MessageFault::untrusted, false},
      {"a wrong token", R"({"token":"u","id":1,"cmd":"x"})", MessageFault::untrusted, false},
      {"a token of another type", R"({"token":1,"id":1,"cmd":"x"})", MessageFault::untrusted, false},
      {"no id", R"({"token":"t","cmd":"x"})", MessageFault::malformed, false},
      {"a negative id", R"({"token":"t","id":-1,"cmd":"x"})", MessageFault::malformed, false},
      {"a name that is no string", R"({"token":"t","id":1,"cmd":1})", MessageFault::malformed, true},
      {"arguments that are no object", R"({"token":"t","id":1,"cmd":"x","args":"a"})", MessageFault::malformed,
       true},
  };
  for (const auto& c : cases) {
    const auto message = parse_page_message(c.text, "t");
    ASSERT_FALSE(message.has_value()) << c.name;
    EXPECT_EQ(message.error().fault, c.fault) << c.name;
    EXPECT_EQ(message.error().has_id, c.has_id) << c.name;
  }
}

TEST(PageMessage, AnEmptyTokenTrustsNobody) {
  EXPECT_FALSE(parse_page_message(R"({"token":"","id":1,"cmd":"x"})", "").has_value());
}

TEST(PageScripts, RepliesAndCallbacksCarryJson) {
  // reply_script takes finished JSON text and inserts it as it stands, whereas callback_script
  // takes a Json value and serialises it. Neither escapes non-ASCII text or a closing script tag
  // in these cases.
  EXPECT_EQ(reply_script(5, false, "\"不行\""), "window.__TESSOLY_BRIDGE__.__reply(5,false,\"不行\");");
  EXPECT_EQ(reply_script(6, true, "null"), "window.__TESSOLY_BRIDGE__.__reply(6,true,null);");
  EXPECT_EQ(callback_script(7, Json{{"x", "</script>"}}),
            "window.__TESSOLY_BRIDGE__.__callback(7,{\"x\":\"</script>\"});");
}

}  // namespace
}  // namespace tessoly::shell
