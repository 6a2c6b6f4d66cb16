/*
 * Implements KeyboardOutput over Xlib with the XTest extension. open_x11_keyboard opens a display
 * connection and checks for XTEST before handing the connection to an X11Keyboard, which owns it
 * from then on. Each send_key maps the keysym to a keycode of the current keymap, fakes the event,
 * and flushes it.
 */
#include "bridge/keyboard_x11.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fmt/format.h>

namespace tandrel::bridge {

namespace {

// Owns the Display connection and closes it in its destructor.
class X11Keyboard final : public KeyboardOutput {
 public:
  explicit X11Keyboard(Display* display) : display_(display) {}
  ~X11Keyboard() override { XCloseDisplay(display_); }
  // Copying is deleted so the display is closed exactly once.
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  std::expected<void, std::string> send_key(KeySym key, bool down) override {
    // A result of 0 means no key of the current keymap produces this keysym.
    const KeyCode code = XKeysymToKeycode(display_, static_cast<::KeySym>(key));
    if (code == 0) return std::unexpected(fmt::format("No key on the keyboard for keysym 0x{:x}", key));
    // CurrentTime makes the server process the event with no delay.
    if (!XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime)) {
      return std::unexpected(std::string("XTest refused the key event"));
    }
    // Without the flush, the request could sit in Xlib's output buffer until some later call.
    XFlush(display_);
    return {};
  }

 private:
  Display* display_;
};

}  // namespace

std::expected<std::unique_ptr<KeyboardOutput>, std::string> open_x11_keyboard(const std::string& display) {
  // An empty name passes nullptr, which makes Xlib use the DISPLAY variable.
  Display* opened = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!opened) {
    // XDisplayName reports the name Xlib actually tried, so an empty argument shows DISPLAY's
    // value in the message.
    const char* name = XDisplayName(display.empty() ? nullptr : display.c_str());
    return std::unexpected(fmt::format("cannot open X display \"{}\"", name ? name : ""));
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(opened, &event_base, &error_base, &major, &minor)) {
    // The connection is closed here because no X11Keyboard has taken ownership of it yet.
    XCloseDisplay(opened);
    return std::unexpected(std::string("the X display has no XTEST extension"));
  }
  return std::make_unique<X11Keyboard>(opened);
}

}  // namespace tandrel::bridge
