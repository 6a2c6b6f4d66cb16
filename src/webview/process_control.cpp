/*
 * Restarts or ends the process. restart_process reads its own arguments from /proc/self/cmdline,
 * picks the executable through restart_executable, flushes the log and stdio, and then execs.
 * exit_process flushes the same way and exits without running destructors.
 */
#include "webview/process_control.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "log/log_sink.hpp"

namespace tandrel::webview {

std::string restart_executable(std::string_view exe_link, bool replacement_exists) {
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/app (deleted)" with a replacement present yields "/opt/app". Otherwise the running image
  // is rerun through /proc/self/exe.
  if (exe_link.ends_with(kDeleted) && replacement_exists) {
    return std::string(exe_link.substr(0, exe_link.size() - kDeleted.size()));
  }
  return "/proc/self/exe";
}

std::expected<void, std::string> restart_process() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Arguments are NUL-separated. `args` owns the strings that `argv` points into, so it must stay
  // alive until execv.
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.emplace_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return std::unexpected("Cannot read the command line");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::error_code ec;
  // If the link cannot be read, `link` is empty and the restart falls back to /proc/self/exe.
  const std::string link = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  constexpr std::string_view kDeleted = " (deleted)";
  const bool replaced =
      link.ends_with(kDeleted) && std::filesystem::exists(link.substr(0, link.size() - kDeleted.size()), ec);
  const std::string program = restart_executable(link, replaced);
  log::flush(std::chrono::milliseconds(200));
  // execv discards unwritten stdio buffers, so pending output is written first.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::unexpected(std::string("Restart failed: ") + std::strerror(errno));
}

void exit_process(int code) {
  // Worker threads are still running: end at once rather than run static destructors under them,
  // after giving the log writer a short moment to write what is queued.
  log::flush(std::chrono::milliseconds(200));
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tandrel::webview
