/*
 * Checks read_small_file against one folder holding a plain file, links, a folder, a FIFO and
 * links to devices. Each result is reduced to one string, so the table can list the expected
 * outcome: the content, or missing, not regular, too large, or failed with its message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"
#include "util/small_file.hpp"

namespace tandrel::util {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadError::Kind;

// The trailing return covers a kind value outside the four listed cases, which the switch alone
// would fall through.
std::string outcome(const std::expected<std::string, FileReadError>& read) {
  if (read) return "read: " + *read;
  switch (read.error().kind) {
    case Kind::missing: return "missing";
    case Kind::not_regular: return "not regular";
    case Kind::too_large: return "too large";
    case Kind::failed: return "failed: " + read.error().message();
  }
  return "?";
}

// Sound behaviour: only a regular file is read, nothing waits on a FIFO, and nothing grows
// without end on a device that never ends.
TEST(SmallFile, ReadsOnlyARegularFileWithinTheLimit) {
  test::TempFolder folder;
  test::write_file(folder / "plain", "0123456789");
  fs::create_symlink(folder / "plain", folder / "link-to-plain");
  fs::create_directory(folder / "folder");
  // A FIFO with no writer would block a plain open for reading. Expecting "not regular" therefore
  // also shows the test is not left waiting on it.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // /dev/zero never ends. Even with a 1 MiB limit (1 << 20) the read must be refused by file type
  // rather than after reading up to the limit.
  fs::create_symlink("/dev/zero", folder / "link-to-zero");
  fs::create_symlink(folder / "fifo", folder / "link-to-fifo");
  // plain-file is a file, so plain-file/x has a file as its parent; that path is expected to count
  // as missing rather than failed.
  test::write_file(folder / "plain-file", "x");

  struct Case {
    const char* name;
    fs::path path;
    std::size_t limit;
    std::string expected;
  };
  // The 10-byte file is read at a limit of 10 and refused at 9, so a file exactly at the limit is
  // allowed.
  const Case cases[] = {
      {"regular", folder / "plain", 64, "read: 0123456789"},
      {"exactly the limit", folder / "plain", 10, "read: 0123456789"},
      {"one byte over", folder / "plain", 9, "too large"},
      {"link to a regular file", folder / "link-to-plain", 64, "read: 0123456789"},
      {"absent", folder / "absent", 64, "missing"},
      {"under a file", folder / "plain-file" / "x", 64, "missing"},
      {"folder", folder / "folder", 64, "not regular"},
      {"FIFO without a writer", folder / "fifo", 64, "not regular"},
      {"link to a FIFO", folder / "link-to-fifo", 64, "not regular"},
      {"link to /dev/zero", folder / "link-to-zero", 1 << 20, "not regular"},
      {"device", "/dev/null", 64, "not regular"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_small_file(c.path, c.limit)), c.expected) << c.name;
}

}  // namespace
}  // namespace tandrel::util
