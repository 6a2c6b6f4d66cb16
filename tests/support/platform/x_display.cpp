/*
 * Runs a headless X server, optionally with a compositor, and inspects or drives it for tests.
 * start launches Xvfb with -displayfd and reads the chosen display number from a pipe into name_.
 * When asked, it then starts xcompmgr and waits for it to own the compositing selection. Each
 * query or input method opens its own short-lived Xlib connection through DisplayPtr, finds
 * windows by _NET_WM_NAME where needed, and syncs before the connection closes. The destructor
 * stops the compositor before the server.
 */
#include "support/platform/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "support/eventually.hpp"

namespace tandrel::test {

namespace {

// Lets unique_ptr close an Xlib connection on every return path.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::string window_title(Display* display, Window window) {
  // _NET_WM_NAME is read as UTF8_STRING, up to 1024 32-bit units; a window without it gives "".
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    // For 8-bit data, count is the byte length.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// The top-level window with this title (GTK sets _NET_WM_NAME), or 0.
Window find_window(Display* display, Window window, const std::string& title) {
  // Depth-first from `window`, stopping at the first match; a window whose tree cannot be queried
  // counts as no match.
  if (window_title(display, window) == title) return window;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_window(display, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::expected<std::unique_ptr<XDisplay>, std::string> XDisplay::start(int width, int height, bool compositor) {
  std::unique_ptr<XDisplay> display(new XDisplay());
  int fds[2];
  // O_CLOEXEC keeps both ends out of other children; only Xvfb gets the write end kept, through
  // keep_fd.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
  // -displayfd lets the server take the first free display number and tell us which.
  std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // A width of 1280 and height of 720 give screen geometry "1280x720x24", a 24-bit depth.
  bool started = display->server_.start(
      {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"},
      {}, fds[1], "/dev/null");
  ::close(fds[1]);
  // The parent has already closed its write end, so the read below sees end of file if Xvfb exits
  // without writing.
  if (!started) {
    ::close(fds[0]);
    return std::unexpected("Cannot start /usr/bin/Xvfb");
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  // A machine loaded many times over its cores can take tens of seconds to start it.
  while (::poll(&pfd, 1, 60000) > 0) {
    // Bytes are read one at a time until newline, end of file, error or 60 s without data; "99\n"
    // gives ":99".
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty()) return std::unexpected("Xvfb did not report a display");
  display->name_ = ":" + number;
  if (!compositor) return display;
  // DISPLAY points xcompmgr at the new server.
  if (!display->compositor_.start({"/usr/bin/xcompmgr"}, {{"DISPLAY", display->name_}}, -1, "/dev/null")) {
    return std::unexpected("Cannot start /usr/bin/xcompmgr");
  }
  // Wait until the compositor has claimed the screen, so the first window is composited.
  DisplayPtr x(XOpenDisplay(display->name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + display->name_);
  // The compositing manager of screen 0 owns the _NET_WM_CM_S0 selection.
  Atom owner = XInternAtom(x.get(), "_NET_WM_CM_S0", False);
  if (!eventually([&] { return XGetSelectionOwner(x.get(), owner) != None; })) {
    return std::unexpected("xcompmgr did not start");
  }
  return display;
}

XDisplay::~XDisplay() {
  // The compositor goes first, while its X server still runs.
  compositor_.stop();
  server_.stop();
}

bool XDisplay::window_viewable(const std::string& title) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return false;
  Window window = find_window(x.get(), DefaultRootWindow(x.get()), title);
  XWindowAttributes attributes{};
  // Only IsViewable counts: a mapped window with an unmapped ancestor reports IsUnviewable.
  return window != 0 && XGetWindowAttributes(x.get(), window, &attributes) && attributes.map_state == IsViewable;
}

std::expected<void, std::string> XDisplay::request_close(const std::string& title) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  Window window = find_window(x.get(), DefaultRootWindow(x.get()), title);
  if (window == 0) return std::unexpected("No window titled " + title);
  // The WM_PROTOCOLS/WM_DELETE_WINDOW message is what a window manager's close button sends; the
  // application decides whether to close.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the window with an empty event mask, the event goes to the client that created the
  // window.
  XSendEvent(x.get(), window, False, NoEventMask, &event);
  // XSync flushes the request before the connection closes on return.
  XSync(x.get(), False);
  return {};
}

std::expected<std::vector<std::string>, std::string> XDisplay::window_hints(const std::string& title) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  Window window = find_window(x.get(), DefaultRootWindow(x.get()), title);
  if (window == 0) return std::unexpected("No window titled " + title);
  std::vector<std::string> hints;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Up to 64 state atoms, each turned into its name, such as "_NET_WM_STATE_FULLSCREEN".
  if (XGetWindowProperty(x.get(), window, XInternAtom(x.get(), "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(x.get(), atoms[i]);
      hints.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  Atom motif = XInternAtom(x.get(), "_MOTIF_WM_HINTS", False);
  data = nullptr;
  // _MOTIF_WM_HINTS holds five values: flags, functions, decorations, input mode and status; Xlib
  // returns 32-bit data as longs.
  if (XGetWindowProperty(x.get(), window, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    auto* fields = reinterpret_cast<unsigned long*>(data);
    // flags bit 1: the decorations field (the third) is set; 0 there means no frame.
    if (count >= 3 && (fields[0] & 2) != 0 && fields[2] == 0) hints.emplace_back("undecorated");
    XFree(data);
  }
  return hints;
}

std::expected<void, std::string> XDisplay::pointer_move(int x_, int y) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  // Absolute coordinates on screen 0; the pointer event goes to whatever window lies under that
  // point.
  XTestFakeMotionEvent(x.get(), 0, x_, y, CurrentTime);
  XSync(x.get(), False);
  return {};
}

std::expected<void, std::string> XDisplay::pointer_button(bool pressed) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  // Button 1 is the primary button; a click takes a press call and then a release call.
  XTestFakeButtonEvent(x.get(), 1, pressed ? True : False, CurrentTime);
  XSync(x.get(), False);
  return {};
}

std::expected<void, std::string> XDisplay::pointer_wheel(bool down) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  // X reports the wheel as buttons 4 (up) and 5 (down), each step a press and a release.
  const unsigned button = down ? 5 : 4;
  XTestFakeButtonEvent(x.get(), button, True, CurrentTime);
  XTestFakeButtonEvent(x.get(), button, False, CurrentTime);
  XSync(x.get(), False);
  return {};
}

std::expected<unsigned long, std::string> XDisplay::pixel(int x_, int y) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  // Reads from the root window, so the result is what is visible on screen, whichever window lies
  // there.
  XImage* image = XGetImage(x.get(), DefaultRootWindow(x.get()), x_, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::unexpected("XGetImage failed");
  // The mask keeps the low 24 bits, so pure red reads as 0xFF0000.
  unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

std::expected<void, std::string> XDisplay::screenshot(const std::filesystem::path& png) const {
  DisplayPtr x(XOpenDisplay(name_.c_str()));
  if (!x) return std::unexpected("Cannot open " + name_);
  Window root = DefaultRootWindow(x.get());
  XWindowAttributes attributes{};
  XGetWindowAttributes(x.get(), root, &attributes);
  XImage* image = XGetImage(x.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::unexpected("XGetImage failed");
  const int w = attributes.width, h = attributes.height;
  // Packed RGB, 3 bytes per pixel with no row padding, matching the row stride of w * 3.
  std::vector<guchar> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x_ = 0; x_ < w; ++x_) {
      unsigned long pixel = XGetPixel(image, x_, y);
      guchar* out = &rgb[(static_cast<std::size_t>(y) * w + x_) * 3];
      // The shifts move each masked channel into one byte for the 24-bit screen that start
      // creates.
      out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  // The pixbuf uses rgb without copying it and has no destroy callback, so rgb must outlive it,
  // which it does until the unref.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3, nullptr, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied before g_clear_error frees the error.
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("Cannot save " + png.string() + ": " + message);
  }
  return {};
}

}  // namespace tandrel::test
