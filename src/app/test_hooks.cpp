/*
 * Checks whether TANDREL_TEST_FAULT asks for a given fault.
 */
#include "app/test_hooks.hpp"

#include <cstdlib>

namespace tandrel::app {

bool test_fault_requested(std::string_view which) {
  const char* value = std::getenv(kTestFaultVariable);
  // The whole value must equal `which` exactly; an unset variable never matches.
  return value != nullptr && std::string_view(value) == which;
}

}  // namespace tandrel::app
