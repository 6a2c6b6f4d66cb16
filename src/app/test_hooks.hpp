#pragma once
// Faults that the whole-program tests provoke through TANDREL_TEST_FAULT: "startup" makes running
// the windows fail, "context" makes building the application context fault.
#include <string_view>

namespace tandrel::app {

inline constexpr const char* kTestFaultVariable = "TANDREL_TEST_FAULT";

bool test_fault_requested(std::string_view which);

}  // namespace tandrel::app
