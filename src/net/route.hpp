// Where a transport connects for a venue's host and port. This is the one
// source of the transports that the test hook changes, so the large ones are
// compiled once and shared by the product and test builds of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace olvane::net {

struct HostTarget {
    std::string address;
    std::uint16_t port;
};

// None in the product library: every host is resolved and connected as named.
// In the test build, the address the test hook mapped host:port to, if any
// (TLS names are still checked against the host).
std::optional<HostTarget> mapped_route(const std::string& host, std::uint16_t port);

}  // namespace olvane::net
