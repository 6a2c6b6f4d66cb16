/*
 * Checks, in fresh network namespaces, that local_ipv4 returns the default route's address, or
 * loopback when no route exists.
 */
#include <gtest/gtest.h>

#include "servers/mdns/local_ipv4.hpp"
#include "servers/support/network_namespace.hpp"

namespace tandrel::servers {
namespace {

using test::NamespaceNetwork;
using test::run_in_network_namespace;

TEST(LocalIpv4, IsTheAddressOfTheDefaultRouteOrLoopbackWithoutOne) {
  // A namespace with no link has no default route.
  run_in_network_namespace(NamespaceNetwork::None, [] { EXPECT_EQ(ipv4_text(local_ipv4()), "127.0.0.1"); });
  run_in_network_namespace(NamespaceNetwork::Link, [] { EXPECT_EQ(ipv4_text(local_ipv4()), test::kNamespaceAddress); });
}

}  // namespace
}  // namespace tandrel::servers
