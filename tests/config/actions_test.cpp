/*
 * Pins the catalogue of assignable action ids. build_available_actions must return exactly the ids
 * of kCatalogue, in order, with no repeats and the same list on every call. available_actions_json
 * must carry that list unchanged as a JSON array. A separate test lists internal ids and near
 * misses that must never be offered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/actions.hpp"

namespace tandrel::bridge {
namespace {

const char* const kCatalogue =
    "left_shift_1, left_shift_2, right_shift_1, right_shift_2, fine_up, fine_down, gear_up, gear_down, key:up, "
    "key:down, key:left, key:right, key:space, key:enter, key:escape, key:tab, key:page_up, key:page_down, key:F1, "
    "key:F2, key:F3, key:F4, key:F5, key:F6, key:F7, key:F8, key:F9, key:F10, key:F11, key:F12, key:A, key:B, "
    "key:C, key:D, key:E, key:F, key:G, key:H, key:I, key:J, key:K, key:L, key:M, key:N, key:O, key:P, key:Q, "
    "key:R, key:S, key:T, key:U, key:V, key:W, key:X, key:Y, key:Z, key:0, key:1, key:2, key:3, key:4, key:5, "
    "key:6, key:7, key:8, key:9, mw:shift_up, mw:shift_down, mw:uturn, mw:steer_left, mw:steer_right, "
    "mw:camera:1, mw:camera:2, mw:camera:3, mw:camera:4, mw:camera:5, mw:camera:6, mw:camera:7, mw:camera:8, "
    "mw:camera:9, mw:camera:10, mw:emote:1, mw:emote:2, mw:emote:3, mw:emote:4, mw:emote:5, mw:emote:6, none";

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  // Splits on commas and drops one leading space from each piece, so "gear_up, key:up" gives
  // "gear_up" and "key:up".
  for (std::string item; std::getline(in, item, ',');) items.push_back(item.substr(item.front() == ' ' ? 1 : 0));
  return items;
}

TEST(Actions, CatalogueListsTheAssignableIdsInOrder) {
  const auto actions = config::build_available_actions();
  EXPECT_EQ(actions, split(kCatalogue));
  // The 88 ids are eight shift, fine and gear actions, 58 key ids (10 named keys, F1 to F12, 26
  // letters, 10 digits), 21 mw ids (5 plain, 10 camera, 6 emote) and none.
  EXPECT_EQ(actions.size(), 88U);
  EXPECT_EQ(std::set<std::string>(actions.begin(), actions.end()).size(), actions.size()) << "ids are distinct";
  // A second build must equal the first, so the list never depends on earlier calls.
  EXPECT_EQ(config::build_available_actions(), actions);
}

TEST(Actions, InternalAndLookAlikeIdsAreNotOffered) {
  const auto actions = config::build_available_actions();
  // Past the two internal ids, each entry sits just outside a valid pattern. The cases are F0 and
  // F13 beside F1 to F12, a lower-case letter, camera 0 and the zero-padded 01, emote 7 after 6,
  // and a two-digit number key.
  for (const char* absent :
       {"release", "_resync", "key:F0", "key:F13", "key:a", "mw:camera:0", "mw:camera:01", "mw:emote:7", "key:10"}) {
    EXPECT_EQ(std::count(actions.begin(), actions.end(), absent), 0) << absent;
  }
}

TEST(Actions, JsonFormIsAnArrayInCatalogueOrder) {
  const auto actions = config::build_available_actions();
  const auto array = config::available_actions_json(actions);
  ASSERT_TRUE(array.is_array());
  EXPECT_EQ(array.get<std::vector<std::string>>(), actions);
}

}  // namespace
}  // namespace tandrel::bridge
