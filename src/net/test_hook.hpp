// Test-only overrides of the transports. Compiled in only for the
// olvane_net_testing library (OLVANE_NET_TEST_HOOK); the Python module links
// olvane_net, in which none of this exists, so nothing here is reachable from
// Python or from the environment.
#pragma once

#if !defined(OLVANE_NET_TEST_HOOK)
#error "test_hook.hpp is for the test build of the transports only"
#endif

#include <cstdint>
#include <optional>
#include <string>

#include "net/route.hpp"

namespace olvane::net::testing {

// Trusts an extra CA (PEM) in addition to the built-in roots.
void add_trusted_ca_pem(const std::string& pem);
// Connects host:port to address:address_port instead (name resolution bypassed,
// TLS name checks still against host).
void map_host(const std::string& host, std::uint16_t port, const std::string& address,
              std::uint16_t address_port);
// Removes every override.
void reset();

// Read by the transports (internal, through mapped_route).
using net::HostTarget;
std::optional<HostTarget> mapped_target(const std::string& host, std::uint16_t port);
std::string extra_ca_pem();

}  // namespace olvane::net::testing
