#pragma once
// A private X server for one test: Xvfb on a display number it picks itself, by default with
// xcompmgr so transparent windows really are transparent. Stopped with the object.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/platform/child_process.hpp"

namespace tandrel::test {

class XDisplay {
 public:
  // Fails when Xvfb (or the compositor) is missing or does not come up within a few seconds.
  static std::expected<std::unique_ptr<XDisplay>, std::string> start(int width = 1600, int height = 1000,
                                                                     bool compositor = true);
  ~XDisplay();

  const std::string& name() const { return name_; }  // ":N"

  // Writes the whole screen, as composited, to a PNG file.
  std::expected<void, std::string> screenshot(const std::filesystem::path& png) const;
  // True once a top-level window with this title is mapped.
  bool window_viewable(const std::string& title) const;
  // Asks the window with this title to close, as a window manager's close button does.
  std::expected<void, std::string> request_close(const std::string& title) const;
  // The window manager hints of the window with this title: the atom names of _NET_WM_STATE
  // ("_NET_WM_STATE_ABOVE", ...), plus "undecorated" when its Motif hints ask for no frame.
  std::expected<std::vector<std::string>, std::string> window_hints(const std::string& title) const;
  // Pointer input through XTest, as a user's mouse gives it.
  std::expected<void, std::string> pointer_move(int x, int y) const;
  std::expected<void, std::string> pointer_button(bool pressed) const;
  // One notch of the mouse wheel (buttons 4 and 5 pressed and released), down or up.
  std::expected<void, std::string> pointer_wheel(bool down) const;
  // The colour of one screen pixel as composited: 0xRRGGBB.
  std::expected<unsigned long, std::string> pixel(int x, int y) const;

 private:
  XDisplay() = default;
  std::string name_;
  ChildProcess server_;
  ChildProcess compositor_;
};

}  // namespace tandrel::test
