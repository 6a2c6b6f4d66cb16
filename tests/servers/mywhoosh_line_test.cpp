/*
 * Checks that mywhoosh_line wraps a control object in a Controls envelope, written compactly with
 * keys sorted at every depth and ending in a line feed. It also checks that text which is not
 * UTF-8 yields an error carrying the JSON encoder's own message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "servers/mywhoosh/mywhoosh_line.hpp"

namespace tandrel::servers {
namespace {

using nlohmann::json;

TEST(MyWhooshLine, IsTheCompactEnvelopeWithSortedKeysAndALineFeed) {
  struct Case {
    json control;
    const char* line;
  };
  const Case cases[] = {
      {{{"GearShifting", "1"}}, "{\"InGameControls\":{\"GearShifting\":\"1\"},\"MessageType\":\"Controls\"}\n"},
      {{{"ERGIncrease", 10}}, "{\"InGameControls\":{\"ERGIncrease\":10},\"MessageType\":\"Controls\"}\n"},
      // Keys in byte order whatever order they were built in; nested objects too.
      {json::parse(R"({"b":{"z":1,"a":2},"Z":"x","a":[1,2]})"),
       "{\"InGameControls\":{\"Z\":\"x\",\"a\":[1,2],\"b\":{\"a\":2,\"z\":1}},\"MessageType\":\"Controls\"}\n"},
      {json::object(), "{\"InGameControls\":{},\"MessageType\":\"Controls\"}\n"},
  };
  for (const auto& c : cases) {
    const auto line = mywhoosh_line(c.control);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, c.line);
  }
}

TEST(MyWhooshLine, TextThatIsNotUtf8FailsWithTheEncodersText) {
  // The byte 0xFF never occurs in valid UTF-8, so encoding must fail.
  const auto line = mywhoosh_line({{"Emote", "\xFF"}});
  ASSERT_FALSE(line);
  // Only this substring is matched, so the rest of the library's wording is left unchecked.
  EXPECT_NE(line.error().find("invalid UTF-8 byte"), std::string::npos) << line.error();
}

}  // namespace
}  // namespace tandrel::servers
