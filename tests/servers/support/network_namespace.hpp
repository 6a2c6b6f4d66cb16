#pragma once
// Runs test code inside a network namespace of its own, so multicast never reaches a real network.
//
// The namespace belongs to one thread (network namespaces are per thread on Linux); sockets,
// threads and processes made on that thread live in it. Needs root (CAP_SYS_ADMIN) and `ip` from
// iproute2: without them the test fails, it never skips.
#include <functional>

namespace tandrel::test {

enum class NamespaceNetwork {
  // `lo` alone, down: no route anywhere.
  None,
  // `lo` up with a second address 10.99.0.2/24, a default route through it and multicast on:
  // the namespace's own small "network", on which 10.99.0.2 is the outbound address.
  Link,
};

inline constexpr const char* kNamespaceAddress = "10.99.0.2";

// Runs `body` on a thread inside a new network namespace and returns when it has ended. A
// failure to set the namespace up is reported as a test failure; `body` is then not run.
void run_in_network_namespace(NamespaceNetwork network, const std::function<void()>& body);

}  // namespace tandrel::test
