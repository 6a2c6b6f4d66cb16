/*
 * A function-local static, so every caller shares the one mutex.
 */
#include "commands/config_writes.hpp"

namespace tandrel::commands {

runtime::AsyncMutex& config_writes() {
  static runtime::AsyncMutex mutex;
  return mutex;
}

}  // namespace tandrel::commands
