/*
 * Checks config::parse_strict_json, which turns text into an nlohmann::json value or gives a
 * message naming the fault with a line and column. The result converts to false on failure and
 * then carries the message in error(); on success it dereferences to the value. The three tests
 * cover the exact message for each rejected input, the numeric kind each number gets, and input
 * the parser must accept.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/strict_json.hpp"

namespace tandrel::bridge {
namespace {

using nlohmann::json;

TEST(ConfigStrictJson, ErrorsNameTheFaultAndItsLineAndColumn) {
  struct Case {
    std::string text;
    const char* error;
  };
  // As traced through the cases, a fault at a character names that character's column, so "{} x"
  // points at the x in column 4. An end-of-input fault names the last character read, so "[1,"
  // gives column 3, and input ending just after a line feed gives column 0 of the next line. A
  // number out of range points at where it begins, so column 5 in "[0, -123456789e999]" is the
  // minus sign.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,x}", "key must be a string at line 1 column 8"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[0, -123456789e999]", "number out of range at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 2"},
      {"\"\\udc00\"", "lone surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone surrogate in hex escape at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
      {std::string(64, '[') + "{\"a\":" + std::string(64, '['), "recursion limit exceeded at line 1 column 133"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"{\n  \"ftp\": 200\n  \"min_watts\": 100\n}", "expected `,` or `}` at line 3 column 3"},
  };
  // The recursion cases set the nesting limit at 128, counting objects and arrays alike. 64
  // brackets, the five characters of {"a":, then 64 more brackets put the 129th opener at column
  // 133.
  for (const auto& c : cases) {
    auto parsed = config::parse_strict_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(ConfigStrictJson, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    json::value_t kind;
    json value;
  };
  // Integers without a sign stay unsigned up to the 64-bit maximum, and integers with a minus stay
  // signed down to INT64_MIN; one step past either end becomes a double. A fraction or exponent
  // always gives a double, and an exponent that underflows, as 1e-400, gives 0.0 where one that
  // overflows is rejected.
  const Case cases[] = {
      {"200", json::value_t::number_unsigned, 200U},
      {"18446744073709551615", json::value_t::number_unsigned, 18446744073709551615ULL},
      {"18446744073709551616", json::value_t::number_float, 18446744073709551616.0},
      {"-1", json::value_t::number_integer, -1},
      {"-9223372036854775808", json::value_t::number_integer, INT64_MIN},
      {"-9223372036854775809", json::value_t::number_float, -9223372036854775809.0},
      {"200.0", json::value_t::number_float, 200.0},
      {"2e2", json::value_t::number_float, 200.0},
      {"2.5E-1", json::value_t::number_float, 0.25},
      {"0.30000000000000004", json::value_t::number_float, 0.30000000000000004},
      {"1e-400", json::value_t::number_float, 0.0},
  };
  for (const auto& c : cases) {
    auto parsed = config::parse_strict_json(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->type(), c.kind) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  // Minus zero comes back as a double, so its sign bit survives where an integer zero could not
  // hold it.
  auto negative_zero = config::parse_strict_json("-0");
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(negative_zero->is_number_float());
  EXPECT_TRUE(std::signbit(negative_zero->get<double>()));
}

TEST(ConfigStrictJson, AcceptsWhatTheFormatAllows) {
  // Repeated keys are accepted, and the later value replaces the earlier one.
  auto repeated = config::parse_strict_json(R"({"ftp":100,"ftp":300})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(*repeated, json::parse(R"({"ftp":300})"));

  // 128 nested arrays is the deepest input accepted, one level short of the recursion-limit case.
  auto deepest = config::parse_strict_json(std::string(128, '[') + std::string(128, ']'));
  EXPECT_TRUE(deepest) << deepest.error();

  // Every whitespace kind surrounds a string that uses each escape form, including a surrogate
  // pair that must join into one code point, and raw multi-byte UTF-8 that must pass through
  // unchanged.
  auto text = config::parse_strict_json(" \t\r\n\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\xE2\x96\xB2\" \r\n");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t\"\\\xE2\x96\xB2");

  auto mixed = config::parse_strict_json(R"({"a":[true,false,null,{},[]],"b":{"c":"d"}})");
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(*mixed, json::parse(R"({"a":[true,false,null,{},[]],"b":{"c":"d"}})"));
}

}  // namespace
}  // namespace tandrel::bridge
