#include "app/startup_error_report.hpp"

#include <fstream>

#include "util/paths.hpp"

namespace tandrel::app {

void write_startup_error_report(const std::filesystem::path& folder, std::string_view text) {
  std::ofstream out(folder / kStartupErrorFileName, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_startup_error_report(std::string_view text) {
  if (auto exe = util::executable_path()) write_startup_error_report(exe->parent_path(), text);
}

}  // namespace tandrel::app
