/*
 * Tests decode_action: exact, case-sensitive ids, the "key:" and "mw:" prefixes with the rest kept
 * as argument, anything else Unknown with the whole id as argument, and every id reading back
 * unchanged.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ble/action.hpp"
#include "config/actions.hpp"

namespace tandrel::ble {
namespace {

TEST(Action, IdsDecodeByExactCaseSensitiveMatching) {
  struct Case {
    const char* id;
    ActionKind kind;
    std::string argument;
  };
  const Case cases[] = {
      {"release", ActionKind::Release, ""},
      {"_resync", ActionKind::Resync, ""},
      {"none", ActionKind::None, ""},
      {"key:space", ActionKind::Key, "space"},
      {"key:", ActionKind::Key, ""},
      {"mw:camera:10", ActionKind::MyWhoosh, "camera:10"},
      {"mw:", ActionKind::MyWhoosh, ""},
      {"Gear_up", ActionKind::Unknown, "Gear_up"},
      {"gear_up ", ActionKind::Unknown, "gear_up "},
      {"resync", ActionKind::Unknown, "resync"},
      {"Key:space", ActionKind::Unknown, "Key:space"},
      {"", ActionKind::Unknown, ""},
  };
  for (const auto& c : cases) {
    const auto action = decode_action(c.id);
    EXPECT_EQ(action.kind, c.kind) << c.id;
    EXPECT_EQ(action.argument, c.argument) << c.id;
    // Unknown ids read back too, because the whole id is kept as the argument.
    EXPECT_EQ(to_string(action), c.id);
  }
}

// Every id the profile editor offers, and the internal ones, is known and reads back as it was.
TEST(Action, EveryOfferedAndInternalIdIsKnownAndReadsBack) {
  // The offered ids plus the release and resync ids must all decode to a known kind.
  auto ids = config::build_available_actions();
  ids.emplace_back(kReleaseId);
  ids.emplace_back(kResyncId);
  std::set<GearAction> gears;
  for (const auto& id : ids) {
    const auto action = decode_action(id);
    EXPECT_NE(action.kind, ActionKind::Unknown) << id;
    EXPECT_EQ(to_string(action), id);
    EXPECT_EQ(fmt::format("{}", action), id);
    // Gears go into a set, so two ids decoding to the same gear would leave fewer than eight.
    if (action.kind == ActionKind::Gear) gears.insert(action.gear);
  }
  EXPECT_EQ(gears.size(), 8U) << "the eight gear and fine ids each have their own value";
}

}  // namespace
}  // namespace tandrel::ble
