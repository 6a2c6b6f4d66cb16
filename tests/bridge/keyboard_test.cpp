/*
 * Checks name-to-key parsing and how Keyboard drives its output. The output is made by the factory
 * passed to Keyboard, made only once and then reused. Its errors, its exceptions and a failed
 * creation each become the error string a call returns. FakeOutput shares a Recorded with the
 * test, so the test can read the sent events and arm a throw after the output has been handed
 * over.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "bridge/keyboard.hpp"
#include "support/log_capture.hpp"

namespace tandrel::bridge {
namespace {

TEST(Keyboard, KeyNamesMapToKeys) {
  struct Case {
    const char* name;
    std::optional<KeySym> key;
  };
  // Names are case-sensitive, so "f12", "F13", "home" and "Up" are not key names; like a single
  // letter, each maps to its first character in lower case, as "Up" gives 'u'. Only the empty name
  // gives no key at all.
  const Case cases[] = {
      {"up", 0xff52},    {"down", 0xff54},   {"left", 0xff51}, {"right", 0xff53},   {"space", 0x20},
      {"enter", 0xff0d}, {"escape", 0xff1b}, {"tab", 0xff09},  {"page_up", 0xff55}, {"page_down", 0xff56},
      {"F1", 0xffbe},    {"F12", 0xffc9},    {"f12", 'f'},     {"F13", 'f'},        {"A", 'a'},
      {"Z", 'z'},        {"a", 'a'},         {"1", '1'},       {"home", 'h'},       {"Up", 'u'},
      {"é", 0xe9},       {"€", 0x010020ac},  {"\xff", 0xff},   {"", std::nullopt},
      {"\xC0\xA1", 0xc0},  // an overlong "!" is malformed: its first byte stands for itself
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key(c.name), c.key) << c.name;
}

struct Recorded {
  std::vector<std::pair<KeySym, bool>> events;
  bool throw_next = false;
};

class FakeOutput final : public KeyboardOutput {
 public:
  explicit FakeOutput(std::shared_ptr<Recorded> r) : r_(std::move(r)) {}
  // throw_next is checked first, so an armed throw wins even for 'x'.
  std::expected<void, std::string> send_key(KeySym key, bool down) override {
    if (r_->throw_next) throw std::runtime_error("display gone");
    // Key 'x' fails without being recorded, so a returned error can be told apart from a sent
    // event.
    if (key == 'x') return std::unexpected(std::string("BadValue"));
    r_->events.emplace_back(key, down);
    return {};
  }

 private:
  std::shared_ptr<Recorded> r_;
};

TEST(Keyboard, PressAndReleaseSendOneEventEachThroughOneHandle) {
  auto recorded = std::make_shared<Recorded>();
  int created = 0;
  Keyboard keyboard([&]() -> std::expected<std::unique_ptr<KeyboardOutput>, std::string> {
    ++created;
    return std::make_unique<FakeOutput>(recorded);
  });
  // F12 is recorded below as 0xffc9; press sends down as true and release sends it as false.
  EXPECT_TRUE(keyboard.press_key("F12").has_value());
  EXPECT_TRUE(keyboard.release_key("F12").has_value());
  EXPECT_EQ(keyboard.press_key("x"), std::unexpected(std::string("BadValue")));
  // A name that does not parse fails before the output is touched, so it leaves no event.
  EXPECT_EQ(keyboard.press_key(""), std::unexpected(std::string("Unknown key: ")));
  EXPECT_EQ(recorded->events, (std::vector<std::pair<KeySym, bool>>{{0xffc9, true}, {0xffc9, false}}));
  // One factory call across four key calls shows the handle is kept after its first use, even
  // after an output error.
  EXPECT_EQ(created, 1);

  recorded->throw_next = true;
  // Once an exception escapes, the Keyboard stays failed: the next call reports a poisoned lock
  // instead of sending, though the output would now succeed.
  EXPECT_THROW((void)keyboard.press_key("a"), std::runtime_error);
  recorded->throw_next = false;
  EXPECT_EQ(keyboard.press_key("a"), std::unexpected(std::string("poisoned lock: another task failed inside")));
}

TEST(Keyboard, AFailedCreationIsLoggedOnceAndLeavesTheKeyboardUnavailable) {
  auto& log = test::LogCapture::installed();
  // The sink is shared by the whole test program, so records left by earlier tests are dropped
  // first.
  log.take();
  int created = 0;
  Keyboard keyboard([&]() -> std::expected<std::unique_ptr<KeyboardOutput>, std::string> {
    ++created;
    return std::unexpected(std::string("cannot open display"));
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(keyboard.press_key("a"), std::unexpected(std::string("Keyboard unavailable")));
    EXPECT_EQ(keyboard.release_key("a"), std::unexpected(std::string("Keyboard unavailable")));
  }
  // A failed creation is not retried: six calls make one factory call and log one error line.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(log.take(), (std::vector<test::LogRecord>{{log::Level::Error, "tandrel_app_lib::bridge::keyboard",
                                                       "Failed to init keyboard simulation: cannot open display"}}));
}

}  // namespace
}  // namespace tandrel::bridge
