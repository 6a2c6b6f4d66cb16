#pragma once
// A private folder for one test (mode 0700) and reading and writing files in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel::test {

// A fresh folder of its own under the system's temporary folder, removed with everything in it
// when the value goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tandrel::test
