#pragma once
// config.json is one file per process. Every change of the configuration that is written to it
// (the settings and profile commands, the trainer connection) takes this lock first, then the
// AppState lock, and commits the change to AppState only once the file write has succeeded: two
// changes never interleave, and the file and AppState never end up with different records.
#include "runtime/async_mutex.hpp"

namespace tandrel::commands {

runtime::AsyncMutex& config_writes();

}  // namespace tandrel::commands
