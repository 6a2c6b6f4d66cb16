#pragma once
// Running a piece of a test in a forked child: for what may end the process (a crash) or wait for
// good (a call stuck in the kernel). The child never takes the test down with it, and one still
// running at the limit is killed rather than holding the test.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/eventually.hpp"

namespace tandrel::test {

// Runs `body` in a forked child, which then ends with exit code 0, and waits for the child's end.
// waitpid's status of the child that ended; nullopt when it was still running at `limit` (it is
// then killed).
std::optional<int> run_in_child(const std::function<void()>& body,
                                std::chrono::milliseconds limit = kEventLimit);

// "exit code N", "killed by signal N", or "still running at the limit", for failure messages.
std::string describe_child_end(const std::optional<int>& status);

}  // namespace tandrel::test
