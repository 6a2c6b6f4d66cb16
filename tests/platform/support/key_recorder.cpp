/*
 * Opens its own connection to the given display, maps a small window that asks for key and
 * structure events, waits until it is mapped and gives it the input focus; keys then reads key
 * events from that connection. Both steps use Impl::wait_for, which drains pending events and
 * sleeps 5 ms between checks for up to five seconds.
 */
#include "platform/support/key_recorder.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace tandrel::test {

struct KeyRecorder::Impl {
  Display* display = nullptr;
  Window window = 0;
  bool mapped = false;

  template <class Done>
  bool wait_for(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (done(event)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

KeyRecorder::KeyRecorder(const std::string& display) : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  d.display = XOpenDisplay(display.c_str());
  // Without a connection the recorder stays unready: ready() reports false and the destructor
  // skips XCloseDisplay.
  if (!d.display) return;
  const int screen = DefaultScreen(d.display);
  d.window = XCreateSimpleWindow(d.display, RootWindow(d.display, screen), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(d.display, d.window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d.display, d.window);
  // Focus is set only after MapNotify, because X refuses focus to a window that is not yet
  // viewable.
  d.mapped = d.wait_for([](const XEvent& e) { return e.type == MapNotify; });
  XSetInputFocus(d.display, d.window, RevertToParent, CurrentTime);
  // Flushes the focus request and waits for the server to handle it before the test sends any
  // keys.
  XSync(d.display, False);
}

KeyRecorder::~KeyRecorder() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

bool KeyRecorder::ready() const { return impl_->display && impl_->mapped; }

std::vector<SeenKey> KeyRecorder::keys(std::size_t count) {
  std::vector<SeenKey> seen;
  impl_->wait_for([&](const XEvent& e) {
    if (e.type == KeyPress || e.type == KeyRelease) {
      // A copy is needed because XLookupKeysym takes a non-const pointer; index 0 gives the
      // unshifted keysym.
      XKeyEvent key = e.xkey;
      seen.push_back({e.type == KeyPress, XLookupKeysym(&key, 0)});
    }
    // Stops once count events are in; on time-out fewer are returned, and the caller's comparison
    // then fails.
    return seen.size() >= count;
  });
  return seen;
}

}  // namespace tandrel::test
