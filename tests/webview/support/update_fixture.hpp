#pragma once
// What the updater's tests need: a test CA and a loopback HTTPS server certified by it, throwaway
// minisign keys, signed tar.gz packages and an installation to update.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {

// Runs a shell command line; its output goes to `log`. True when it exits with 0.
bool run_command(const std::string& command, const std::filesystem::path& log);

// Standard Base64 with padding.
std::string base64(const std::string& bytes);

struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_base64;  // the public-key file in Base64, as the program's settings hold it
};

// A key pair made with the minisign tool (no password).
std::expected<MinisignKeys, std::string> make_minisign_keys(const std::filesystem::path& dir, const std::string& name);

// Signs `file` into `file`.minisig; `legacy` signs the data itself rather than its BLAKE2b hash.
std::expected<std::string, std::string> minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                                                      bool legacy = false,
                                                      const std::string& trusted_comment = "test package");

struct ArchiveEntry {
  enum Kind { File, Folder, Link };
  ArchiveEntry(std::string path, std::string content, unsigned mode = 0644, Kind kind = File,
               std::string link_target = {})
      : path(std::move(path)),
        content(std::move(content)),
        mode(mode),
        kind(kind),
        link_target(std::move(link_target)) {}
  std::string path;
  std::string content;
  unsigned mode;
  Kind kind;
  std::string link_target;
};

// A gzip-compressed tar archive of the entries, made with libarchive.
std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);

// The loopback HTTPS server of update_server.py with a certificate from a CA made for the test.
class UpdateServer {
 public:
  static std::expected<std::unique_ptr<UpdateServer>, std::string> start();

  const std::filesystem::path& root() const { return root_; }        // the files it serves
  const std::filesystem::path& ca_file() const { return ca_file_; }  // the test CA (PEM)
  std::string url(const std::string& path) const;                    // https://127.0.0.1:<port>/<path>
  int port() const { return port_; }
  // How many requests asked for `path` ("/package.tar.gz") so far.
  int requests_for(const std::string& path) const;

 private:
  UpdateServer() = default;
  TempFolder dir_;
  std::filesystem::path root_;
  std::filesystem::path ca_file_;
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace tandrel::test
