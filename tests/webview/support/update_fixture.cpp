#include "webview/support/update_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdlib>

#include "support/eventually.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

const char* const kServerScript = TANDREL_SOURCE_DIR "/tests/webview/support/update_server.py";

}  // namespace

std::string base64(const std::string& bytes) {
  // The encoded length libsodium reports counts the terminating NUL, which is dropped below.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

bool run_command(const std::string& command, const fs::path& log) {
  // Reading stdin from /dev/null keeps a command that asks for input from waiting; only exit
  // status 0 counts as success.
  const std::string line = command + " >>'" + log.string() + "' 2>&1 </dev/null";
  return std::system(line.c_str()) == 0;
}

std::expected<MinisignKeys, std::string> make_minisign_keys(const fs::path& dir, const std::string& name) {
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -G makes a new pair, -W leaves the secret key without a password, and -f overwrites files left
  // from before.
  if (!run_command("minisign -G -W -f -p '" + keys.public_file.string() + "' -s '" + keys.secret_file.string() + "'",
                   dir / "commands.log")) {
    return std::unexpected("minisign -G failed (is minisign installed?): " + read_file(dir / "commands.log"));
  }
  // The whole public key file, comment line included, is encoded; this is the form
  // decode_minisign_public_key is given in the tests.
  keys.public_base64 = base64(read_file(keys.public_file));
  return keys;
}

std::expected<std::string, std::string> minisign_sign(const MinisignKeys& keys, const fs::path& file, bool legacy,
                                                      const std::string& trusted_comment) {
  const fs::path signature = file.string() + ".minisig";
  // Any old signature is removed first so that a failed run cannot leave a stale one to be read.
  fs::remove(signature);
  const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + keys.secret_file.string() +
                              "' -m '" + file.string() + "' -t '" + trusted_comment + "'";
  if (!run_command(command, file.parent_path() / "commands.log")) {
    return std::unexpected("minisign -S failed: " + read_file(file.parent_path() / "commands.log"));
  }
  return read_file(signature);
}

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Output accumulates in out through the write callback; returning the full length tells
  // libarchive that every byte was taken.
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* user, const void* data, size_t length) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    if (item.kind == ArchiveEntry::Folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (item.kind == ArchiveEntry::Link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, item.link_target.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    }
    archive_write_header(writer, entry);
    if (item.kind == ArchiveEntry::File) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::expected<std::unique_ptr<UpdateServer>, std::string> UpdateServer::start() {
  std::unique_ptr<UpdateServer> server(new UpdateServer());
  const fs::path dir = server->dir_.path();
  const fs::path log = dir / "commands.log";
  server->root_ = dir / "www";
  server->ca_file_ = dir / "ca.pem";
  fs::create_directories(server->root_);
  write_file(dir / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  const std::string d = dir.string();
  const std::vector<std::string> commands = {
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '/CN=Tandrel test CA' "
      "-keyout '" +
          d + "/ca.key' -out '" + d + "/ca.pem'",
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=127.0.0.1' -keyout '" + d +
          "/server.key' -out '" + d + "/server.csr'",
      "openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
          "/ca.key' -CAcreateserial -extfile '" + d + "/server.ext' -out '" + d + "/server.pem'",
  };
  for (const auto& command : commands) {
    if (!run_command(command, log)) return std::unexpected("openssl failed: " + read_file(log));
  }
  const fs::path port_file = dir / "port";
  // The script gets the served folder, the certificate, its key, and the file to write its port
  // into.
  if (!server->process_.start({"/usr/bin/python3", kServerScript, server->root_.string(), d + "/server.pem",
                               d + "/server.key", port_file.string()},
                              {}, -1, (dir / "server.log").string())) {
    return std::unexpected("cannot start the HTTPS server");
  }
  // The port file appearing marks the server as ready, and its text is the port number.
  if (!eventually([&] { return fs::exists(port_file); }))
    return std::unexpected("the HTTPS server did not start: " + read_file(dir / "server.log"));
  server->port_ = std::stoi(read_file(port_file));
  return server;
}

int UpdateServer::requests_for(const std::string& path) const {
  std::error_code ec;
  // No requests.txt yet means no request has been logged, so the count is 0.
  if (!fs::exists(dir_.path() / "requests.txt", ec)) return 0;
  const std::string log = read_file(dir_.path() / "requests.txt");
  int count = 0;
  // Counts only whole lines equal to path: for path a in the log a, b/a, a, the match inside b/a
  // is preceded by a slash and skipped, giving 2.
  for (std::size_t at = log.find(path + "\n"); at != std::string::npos; at = log.find(path + "\n", at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

std::string UpdateServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace tandrel::test
