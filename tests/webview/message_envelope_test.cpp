/*
 * Tests the JSON envelopes that carry calls from the page and replies and events back. A call
 * needs an object with a string cmd and gets an empty object as args when none is given; replies
 * wrap either a value or an error text, and events pair a name with a payload.
 */
#include "webview/message_envelope.hpp"

#include <gtest/gtest.h>

namespace tandrel::webview {
namespace {

using Json = nlohmann::ordered_json;

TEST(MessageEnvelope, ReadsCommandAndArgumentsOrRefusesMalformedCalls) {
  auto call = parse_invoke_message(R"({"cmd":"set_active_profile","args":{"profileName":"Zwift"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "set_active_profile");
  EXPECT_EQ(call->args, Json({{"profileName", "Zwift"}}));

  auto bare = parse_invoke_message(R"({"cmd":"get_config "})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->command, "get_config ");  // names are taken exactly, blanks included
  EXPECT_EQ(bare->args, Json::object());

  // Refused in turn: no text, an array, a bare string, a numeric cmd, no cmd at all, and
  // unterminated JSON.
  for (const char* text : {"", "[]", "\"get_config\"", "{\"cmd\":3}", "{\"args\":{}}", "{\"cmd\":\"x\""}) {
    EXPECT_FALSE(parse_invoke_message(text)) << text;
  }
}

TEST(MessageEnvelope, CarriesResultsAndErrorTextsUnchanged) {
  const std::string error = "Cannot delete preset profile 'Zwift'\n\"quoted\" \xC3\xBC\xE2\x80\x94";
  auto failed = Json::parse(reply_envelope(std::unexpected(error)));
  EXPECT_EQ(failed, Json({{"ok", false}, {"error", error}}));

  auto done = Json::parse(reply_envelope(Json(nullptr)));
  EXPECT_EQ(done, Json({{"ok", true}, {"value", nullptr}}));

  Json record{{"zeta", 1}, {"alpha", 2}};
  // Compared as text so key order counts: ordered_json keeps zeta before alpha, as they were
  // inserted.
  EXPECT_EQ(reply_envelope(record), R"({"ok":true,"value":{"zeta":1,"alpha":2}})");
}

// nlohmann's dump throws on invalid UTF-8 by default, so these check that both envelope kinds come
// back without throwing for such text.
TEST(MessageEnvelope, InvalidUtf8NeverThrows) {
  EXPECT_NO_THROW(reply_envelope(std::unexpected(std::string("bad \xFF byte"))));
  EXPECT_NO_THROW(event_envelope("telemetry-update", Json(std::string("\xC3"))));
  EXPECT_EQ(event_envelope("overlay-unpinned", nullptr), R"({"event":"overlay-unpinned","payload":null})");
}

}  // namespace
}  // namespace tandrel::webview
