#pragma once
// One running instance per user and identifier. Ownership is a lock file (flock); the owner also
// listens on a Unix socket next to it, through which a later launch hands over its working folder
// and arguments before it exits. A socket left by a killed owner is stale and simply replaced.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::webview {

struct Handover {
  std::string cwd;
  std::vector<std::string> args;
};

// The bytes a second launch sends: the working folder and each argument, each ended by a NUL.
std::string encode_handover(const Handover& handover);
std::expected<Handover, std::string> decode_handover(std::string_view bytes);

// This launch: the working folder and the arguments after the program name.
Handover current_launch();

// $XDG_RUNTIME_DIR when it is a folder of ours that no one else may enter, else the per-user
// private temporary folder.
std::optional<std::filesystem::path> instance_dir();

class InstanceGuard {
 public:
  using Callback = std::function<void(Handover)>;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Gives up ownership: stops listening and unlocks, so a successor (a restart) can take over.
  void release();

 private:
  friend struct InstanceClaim;
  InstanceGuard() = default;
  struct Listener;
  int lock_fd_ = -1;
  std::unique_ptr<Listener> listener_;
};

struct InstanceClaim {
  // Set when this process owns the identifier; empty when the handover to the running instance
  // is done and this process should exit with 0.
  std::unique_ptr<InstanceGuard> guard;

  // Claims `identifier` in `dir`. The owner's `on_second_instance` runs on the thread that runs
  // the default GLib main context (the main thread) for each later launch of the same user.
  static std::expected<InstanceClaim, std::string> claim(std::string_view identifier, const std::filesystem::path& dir,
                                                         const Handover& self,
                                                         InstanceGuard::Callback on_second_instance);
};

}  // namespace tandrel::webview
