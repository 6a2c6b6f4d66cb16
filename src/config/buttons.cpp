/*
 * Keeps the twenty inputs in a fixed table and builds an unordered registry keyed by button code.
 * It writes the registry as JSON in ascending code order, so the output is stable even though the
 * hash map's own order is not.
 */
#include "config/buttons.hpp"

#include <algorithm>
#include <vector>

namespace tandrel::config {
namespace {

// A table row of static strings; the registry copies them into std::string members.
struct Row {
  const char* code;
  const char* name;
  const char* label;
  const char* unit;
  const char* group;
};

// Left face buttons, left levers, right face buttons, right levers. Each right-hand input sits
// 16 bits above its left-hand counterpart.
constexpr Row kButtons[] = {
    {"00000200", "Up", "\u25B2", "left", "face"},
    {"00000800", "Down", "\u25BC", "left", "face"},
    {"00000100", "Left", "\u25C4", "left", "face"},
    {"00000400", "Right", "\u25BA", "left", "face"},
    {"00002000", "X", "X", "left", "face"},
    {"00001000", "Square", "\u25A1", "left", "face"},
    {"00000002", "Shift 1", "S1", "left", "lever"},
    {"00000001", "Shift 2", "S2", "left", "lever"},
    {"00008000", "Campagnolo", "Cmp", "left", "lever"},
    {"00004000", "Brake", "Brk", "left", "lever"},
    {"02000000", "Y", "Y", "right", "face"},
    {"01000000", "A", "A", "right", "face"},
    {"08000000", "B", "B", "right", "face"},
    {"04000000", "Z", "Z", "right", "face"},
    {"20000000", "Circle", "\u25CB", "right", "face"},
    {"10000000", "Triangle", "\u25B3", "right", "face"},
    {"00020000", "Shift 1", "S1", "right", "lever"},
    {"00010000", "Shift 2", "S2", "right", "lever"},
    {"80000000", "Campagnolo", "Cmp", "right", "lever"},
    {"40000000", "Brake", "Brk", "right", "lever"},
};

}  // namespace

// ordered_json keeps insertion order, so each entry always reads name, label, unit, group.
nlohmann::ordered_json ButtonInfo::to_json_value() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object.emplace("name", name);
  object.emplace("label", label);
  object.emplace("unit", unit);
  object.emplace("group", group);
  return object;
}

ButtonRegistry build_button_registry() {
  ButtonRegistry registry;
  // emplace keeps the first row for any code, so a repeated code in the table would drop its later
  // row.
  for (const auto& row : kButtons) registry.emplace(row.code, ButtonInfo{row.name, row.label, row.unit, row.group});
  return registry;
}

nlohmann::ordered_json button_registry_json(const ButtonRegistry& registry) {
  // Pointers to the entries are sorted instead of copies of them. They stay valid because
  // `registry` is not changed here.
  std::vector<const ButtonRegistry::value_type*> entries;
  entries.reserve(registry.size());
  for (const auto& entry : registry) entries.push_back(&entry);
  // Plain string comparison. For codes of eight lower-case hex digits this matches numeric order,
  // for example "00000001" < "00000002" < "80000000".
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto* entry : entries) object.emplace(entry->first, entry->second.to_json_value());
  return object;
}

}  // namespace tandrel::config
