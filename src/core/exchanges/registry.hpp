// Every venue the system knows, by the name connect accepts: its capability
// row and, once its connector is part of the build, the way to build it.
#pragma once

#include <memory>
#include <optional>
#include <span>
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
    MakeClient make;  // null until the venue's connector is built
};

std::span<const RegisteredVenue> venues() noexcept;
// By the accepted (lower-case) name, compared exactly.
const RegisteredVenue* find_venue(std::string_view name) noexcept;

}  // namespace olvane::kit
