/*
 * Checks the X11 keyboard backend through the bridge harness. With a private X display and a
 * KeyRecorder window holding the focus, bridge key actions must arrive as a press and a release of
 * the expected keysym. Without a display, opening fails with a message, and the bridge logs each
 * failed key action yet keeps handling the other actions.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/keyboard_x11.hpp"
#include "bridge/support/bridge_harness.hpp"
#include "platform/support/key_recorder.hpp"
#include "support/platform/x_display.hpp"

namespace tandrel::bridge {
namespace {

using test::KeyRecorder;
using test::SeenKey;

TEST(KeyboardX11, KeyActionsOfTheBridgeReachTheFocusedWindow) {
  auto display = test::XDisplay::start(640, 480, /*compositor=*/false);
  ASSERT_TRUE(display.has_value()) << display.error();
  KeyRecorder recorder((*display)->name());
  ASSERT_TRUE(recorder.ready());

  test::BridgeHarness h;
  // The Keyboard is given a factory that opens the backend on the test display's name instead of
  // the default.
  h.keyboard = std::make_shared<Keyboard>([display = (*display)->name()] { return open_x11_keyboard(display); });
  h.start();
  struct Case {
    const char* action;
    unsigned long keysym;  // as X11/keysymdef.h names it
  };
  const Case cases[] = {
      {"key:space", 0x0020 /* XK_space */},
      {"key:enter", 0xff0d /* XK_Return */},
      {"key:A", 0x0061 /* XK_a */},
      {"key:1", 0x0031 /* XK_1 */},
      {"key:F12", 0xffc9 /* XK_F12 */},
      {"key:up", 0xff52 /* XK_Up */},
      {"key:page_down", 0xff56 /* XK_Next */},
      {"key:escape", 0xff1b /* XK_Escape */},
  };
  for (const auto& c : cases) {
    h.action(c.action);
    h.action("release");
    // The recorder keeps unshifted keysyms, so "key:A" is seen as the lowercase keysym; each
    // action must yield exactly one press, then one release.
    EXPECT_EQ(recorder.keys(2), (std::vector<SeenKey>{{true, c.keysym}, {false, c.keysym}})) << c.action;
  }
  // A key pressed while another is held: the first goes up before the second goes down.
  h.action("key:left");
  h.action("key:right");
  h.action("release");
  EXPECT_EQ(recorder.keys(4), (std::vector<SeenKey>{{true, 0xff51}, {false, 0xff51}, {true, 0xff53}, {false, 0xff53}}));
}

TEST(KeyboardX11, WithoutADisplayTheBackendSaysSoAndTheBridgeCarriesOn) {
  // Each test runs in a process of its own, so the variable is ours to clear.
  unsetenv("DISPLAY");
  const auto opened = open_x11_keyboard();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "cannot open X display \"\"");

  test::BridgeHarness h;
  h.keyboard = std::make_shared<Keyboard>([] { return open_x11_keyboard(); });
  h.start();
  // Drops what start logged, so the later take holds the records from the actions on.
  h.log.take();
  h.action("key:space");
  h.action("release");
  h.action("fine_up");
  std::vector<std::string> lines;
  for (const auto& r : h.log.take()) {
    // Keeps Warn and every level ranked below it in Level's order, which here are the failure
    // lines.
    if (r.level <= log::Level::Warn) lines.push_back(r.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Failed to init keyboard simulation: cannot open X display \"\"",
                                             "Key press failed: Keyboard unavailable",
                                             "Key release failed: Keyboard unavailable"}));
  // fine_up still reaches the app as a gearbox-update, while the failed key actions send nothing
  // there.
  EXPECT_EQ(h.app->names(), std::vector<std::string>{"gearbox-update"});
}

}  // namespace
}  // namespace tandrel::bridge
