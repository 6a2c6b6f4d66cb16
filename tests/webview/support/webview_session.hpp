#pragma once
// Everything a test of the real windows needs: a private X display with a compositor, private
// data and runtime folders, and the environment under which the program runs there.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/platform/x_display.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {

class WebviewSession {
 public:
  // On a screen of `width` x `height` pixels.
  static std::expected<std::unique_ptr<WebviewSession>, std::string> start(int width = 1600, int height = 1000);

  // DISPLAY, the engine's data folder, XDG_RUNTIME_DIR, automation and the ASan settings the
  // engine's GTK side needs (it leaks by design at exit).
  std::map<std::string, std::string> environment() const;
  // The lines the test host has reported so far.
  std::vector<std::string> report() const;
  // Waits until the host has reported `line` (bounded).
  bool wait_for_report(const std::string& line, std::chrono::milliseconds limit = kEventLimit) const;

  XDisplay& display() { return *display_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  WebviewSession() = default;
  TempFolder dir_;
  std::unique_ptr<XDisplay> display_;
};

// The test host program.
std::string webview_host();

}  // namespace tandrel::test
