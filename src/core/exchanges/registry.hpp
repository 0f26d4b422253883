// Every venue the system knows, by the name connect accepts: its capability
// row, its host rows and, once its connector is part of the build, the way to
// build it. This is the one list of venues; whatever else needs it (the
// loopback tests' certificate, the benchmarks, the fuzz seed script, the
// docstrings' checks) reads it through venues_json.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/exchanges/kit/venue.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

// Builds a venue's client from the transport, the configuration and the
// credentials, and hands it the WebSocket connector. Never fails, sends nothing.
using MakeClient = std::unique_ptr<LiveClient> (*)(std::unique_ptr<HttpTransport> transport,
                                                   const ClientConfig& config, std::optional<Credentials> credentials,
                                                   std::unique_ptr<WsConnector> connector);

struct RegisteredVenue {
    const Capabilities* capabilities;
    std::span<const HostRow> hosts;  // per market and environment
    MakeClient make;                 // null until the venue's connector is built
};

// In the order the Python API lists the venues.
std::span<const RegisteredVenue> venues() noexcept;
// By the accepted (lower-case) name, compared exactly.
const RegisteredVenue* find_venue(std::string_view name) noexcept;

// The table as JSON text, in the order of venues(), for what reads it from
// outside C++: one object a venue with its names ("name", "reports",
// "display"), "routed" and "ws_place" (market kinds as variant_name writes
// them), "serves_services", "has_testnet", "built" (whether it has a
// constructor) and "hosts" (one object a host row, its fields by their names
// here). None only when a text in it is not UTF-8.
std::optional<std::string> venues_json();

}  // namespace olvane::kit
