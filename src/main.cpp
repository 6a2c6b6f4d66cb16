#include "app/log.hpp"

int main() {
  LOG_INFO("tandrel_app_lib", "Tandrel v{} starting", TANDREL_VERSION);
  return 0;
}
