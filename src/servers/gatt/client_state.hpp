#pragma once
// What one DirCon client has asked for: its notification flags and whether it requested control.
#include <memory>

#include "runtime/async_rw_lock.hpp"

namespace tandrel::servers {

struct DirconClientFlags {
  bool bike_data = false;
  bool fm_status = false;
  bool control_point = false;
  bool training_status = false;
  bool csc = false;
  bool cps = false;
  bool control_requested = false;
};

// Shared by the client's session (writer) and the notifier (reader); `flags` is read and written
// only under `lock`.
struct DirconClientState {
  runtime::AsyncRwLock lock;
  DirconClientFlags flags;
};

using SharedClientState = std::shared_ptr<DirconClientState>;

}  // namespace tandrel::servers
