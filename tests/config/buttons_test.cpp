/*
 * Pins the button registry, which maps eight-digit hexadecimal input codes to a name, a display
 * label, a unit and a group. Each entry is checked against kExpected, whose codes must each be
 * exactly one set bit. Lookups of combined, zero, unused or malformed codes must miss. A pairing
 * test checks that every right-unit input is its left counterpart's code shifted up 16 bits. The
 * JSON test checks the member order and that each label survives a dump and a parse as the same
 * code points.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/buttons.hpp"

namespace tandrel::bridge {
namespace {

// The code points of a UTF-8 text.
std::u32string code_points(const std::string& text) {
  // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // else four. The lead keeps its low 7 minus length bits through 0xFF >> (length + 1), and each
  // following byte adds its low six bits. A three-byte sequence therefore gives 4 + 6 + 6 = 16
  // bits.
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(code);
    i += length;
  }
  return out;
}

struct Row {
  const char* code;
  int bit;
  const char* name;
  // The label is kept as UTF-32 so it compares against the decoded registry label, not against its
  // UTF-8 bytes.
  std::u32string label;
  const char* unit;
  const char* group;
};

// Left-unit inputs come first, then right; each row is looked up by its code, so the order of the
// rows is never checked.
const Row kExpected[] = {
    {"00000200", 9, "Up", U"\u25B2", "left", "face"},
    {"00000800", 11, "Down", U"\u25BC", "left", "face"},
    {"00000100", 8, "Left", U"\u25C4", "left", "face"},
    {"00000400", 10, "Right", U"\u25BA", "left", "face"},
    {"00002000", 13, "X", U"X", "left", "face"},
    {"00001000", 12, "Square", U"\u25A1", "left", "face"},
    {"00000002", 1, "Shift 1", U"S1", "left", "lever"},
    {"00000001", 0, "Shift 2", U"S2", "left", "lever"},
    {"00008000", 15, "Campagnolo", U"Cmp", "left", "lever"},
    {"00004000", 14, "Brake", U"Brk", "left", "lever"},
    {"02000000", 25, "Y", U"Y", "right", "face"},
    {"01000000", 24, "A", U"A", "right", "face"},
    {"08000000", 27, "B", U"B", "right", "face"},
    {"04000000", 26, "Z", U"Z", "right", "face"},
    {"20000000", 29, "Circle", U"\u25CB", "right", "face"},
    {"10000000", 28, "Triangle", U"\u25B3", "right", "face"},
    {"00020000", 17, "Shift 1", U"S1", "right", "lever"},
    {"00010000", 16, "Shift 2", U"S2", "right", "lever"},
    {"80000000", 31, "Campagnolo", U"Cmp", "right", "lever"},
    {"40000000", 30, "Brake", U"Brk", "right", "lever"},
};

TEST(Buttons, RegistryDescribesTheTwentyInputs) {
  const config::ButtonRegistry registry = config::build_button_registry();
  // The sizes must match, so the registry holds no entry beyond these rows.
  ASSERT_EQ(registry.size(), std::size(kExpected));
  for (const auto& row : kExpected) {
    const auto found = registry.find(row.code);
    ASSERT_NE(found, registry.end()) << row.code;
    const config::ButtonInfo& info = found->second;
    EXPECT_EQ(info.name, row.name) << row.code;
    EXPECT_EQ(code_points(info.label), row.label) << row.code;
    EXPECT_EQ(info.unit, row.unit) << row.code;
    EXPECT_EQ(info.group, row.group) << row.code;
    // This ties each code to its bit: "00000200" parses as 0x200, which is 1 << 9.
    EXPECT_EQ(std::stoul(row.code, nullptr, 16), 1UL << row.bit) << row.code;
  }
  // A second build must compare equal to the first.
  EXPECT_EQ(config::build_button_registry(), registry);
}

TEST(Buttons, HeldCombinationsAndNoInputNameNoEntry) {
  const config::ButtonRegistry registry = config::build_button_registry();
  // These miss: two bits held together (0x3), no bits at all, bits 2 and 18 which no input uses, a
  // seven-digit code, and a code with a trailing space. Lookup needs the exact eight-digit text.
  for (const char* code : {"00000003", "00000000", "00000004", "00040000", "0000020", "00000200 "}) {
    EXPECT_FALSE(registry.contains(code)) << code;
  }
}

TEST(Buttons, EachRightInputSitsSixteenBitsAboveItsLeftCounterpart) {
  const config::ButtonRegistry registry = config::build_button_registry();
  const std::pair<const char*, const char*> pairs[] = {
      {"Up", "Y"},
      {"Down", "B"},
      {"Left", "A"},
      {"Right", "Z"},
      {"X", "Circle"},
      {"Square", "Triangle"},
      {"Shift 1", "Shift 1"},
      {"Shift 2", "Shift 2"},
      {"Campagnolo", "Campagnolo"},
      {"Brake", "Brake"},
  };
  for (const auto& [left_name, right_name] : pairs) {
    // Finds a code by name and unit and returns 0 when there is none. No single-bit code is 0, so
    // the ASSERT below catches a missing name.
    const auto code_of = [&](const char* name, const char* unit) {
      for (const auto& [code, info] : registry) {
        if (info.name == name && info.unit == unit) return std::stoul(code, nullptr, 16);
      }
      return 0UL;
    };
    const auto left = code_of(left_name, "left");
    ASSERT_NE(left, 0UL) << left_name;
    // For example, Up is 0x200 (bit 9) and Y is 0x2000000 (bit 25).
    EXPECT_EQ(code_of(right_name, "right"), left << 16) << left_name;
  }
}

TEST(Buttons, JsonFormKeepsMemberOrderAndTheGlyphsAsUtf8) {
  const auto registry_json = config::button_registry_json(config::build_button_registry());
  ASSERT_EQ(registry_json.size(), 20U);
  EXPECT_EQ(registry_json.at("00000200").dump(),
            "{\"name\":\"Up\",\"label\":\"\xE2\x96\xB2\",\"unit\":\"left\",\"group\":\"face\"}");
  // The reparse goes into a plain json, so only the content is compared, and every label must come
  // back as the same code points.
  const auto reparsed = nlohmann::json::parse(registry_json.dump());
  for (const auto& row : kExpected) {
    EXPECT_EQ(code_points(reparsed.at(row.code).at("label").get<std::string>()), row.label) << row.code;
  }
}

}  // namespace
}  // namespace tandrel::bridge
