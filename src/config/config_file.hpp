#pragma once
// Where config.json lives, and reading and writing it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config_model.hpp"

namespace tandrel::config {

// The candidate places of config.json, first match wins.
struct ConfigLocations {
  std::optional<std::filesystem::path> executable;   // the running program
  std::optional<std::filesystem::path> roaming_dir;  // ${XDG_CONFIG_HOME:-~/.config}
  std::optional<std::filesystem::path> temp_dir;     // the per-user temporary folder
};

// config.json beside the executable when something of that name exists there; else
// <roaming>/Tandrel/config.json; else <temp>/tandrel/config.json. Creates nothing. With no
// candidate at all the path is empty, which every read and write refuses.
std::filesystem::path config_path_in(const ConfigLocations& locations);

// The path for this process: the override when one is set, else from the system's folders.
// Evaluated afresh on every call.
std::filesystem::path config_path();

// Points every load and save of this process at `path` (nullopt restores the system's choice),
// so that tests never touch the user's real configuration.
void set_config_path_override(std::optional<std::filesystem::path> path);

// A config.json that is there but could not be used: the file, left as it is until the first save
// keeps it beside itself as "config.json.invalid-<UTC time>", and why it was refused (the text
// the log line carries, or why it could not be read).
struct ConfigLoadProblem {
  std::filesystem::path path;
  std::string reason;
};

// What a load gives: the record to start with and, when it is the defaults because the file could
// not be used, the problem to tell the rider. A missing file is no problem.
struct LoadedConfig {
  AppConfig config;
  std::optional<ConfigLoadProblem> problem;
};

// Reads the record from `path`: fills in absent top-level keys from the defaults, rewrites old
// shift-lever bindings, decodes and sanitizes. Never fails: on any failure it logs why and returns
// the default record. Only a regular file of at most 1 MiB is read, and opening it never waits.
// Never writes the file. Anything that exists there but cannot be used (a folder, a FIFO, a link
// to a device included) is remembered, and the first save to the same path keeps it beside as
// "config.json.invalid-<UTC time>". Removes what cut-short saves left beside the file.
LoadedConfig load_config_from(const std::filesystem::path& path);

// Writes the record as it is (pretty form, no final newline) to `path`: to a temporary file in
// the same folder, flushed to disk and renamed over the old one, so a failed save never leaves a
// truncated file. The new file keeps the old one's mode with the owner's read and write added.
// Saves within the process are serialized. A link to a regular file is written through, and a link
// to a file not made yet makes that file when its folder exists; a link to anything else is
// replaced. Removes the temporary files of saves that were cut short (".config.json.tmp-<pid>" of a
// process that is gone).
std::expected<void, std::string> save_config_to(const AppConfig& config, const std::filesystem::path& path);

}  // namespace tandrel::config
