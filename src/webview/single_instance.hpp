#pragma once
// One running instance per user and identifier. Ownership is a lock file (flock); the owner also
// listens on a Unix socket next to it, through which a later launch hands over its working folder
// and arguments before it exits. A socket left by a killed owner is stale and simply replaced.
#include <chrono>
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

  // Gives up ownership while `successor` runs (a restart that replaces the process). When it
  // returns, it failed: ownership is taken back and its error returned, so the program never goes
  // on running unguarded.
  std::expected<void, std::string> release_for(const std::function<std::expected<void, std::string>()>& successor);

 private:
  friend struct InstanceClaim;
  InstanceGuard() = default;
  std::expected<void, std::string> listen();
  struct Listener;
  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  Callback callback_;
  int lock_fd_ = -1;
  std::unique_ptr<Listener> listener_;
};

// How long a later launch waits for the running instance to take its handover.
inline constexpr std::chrono::milliseconds kHandoverAnswerLimit{10000};

struct InstanceClaim {
  // Set when this process owns the identifier; empty when the handover to the running instance
  // is done and this process should exit with 0.
  std::unique_ptr<InstanceGuard> guard;

  // Claims `identifier` in `dir`. The owner's `on_second_instance` runs on the thread that runs
  // the default GLib main context (the main thread) for each later launch of the same user; the
  // owner reads a launch's message without blocking that thread. A later launch gives up with an
  // error when the owner has not taken its message within `answer_limit`.
  static std::expected<InstanceClaim, std::string> claim(std::string_view identifier, const std::filesystem::path& dir,
                                                         const Handover& self,
                                                         InstanceGuard::Callback on_second_instance,
                                                         std::chrono::milliseconds answer_limit = kHandoverAnswerLimit);
};

}  // namespace tandrel::webview
