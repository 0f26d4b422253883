// Process-wide library set-up shared by the transports.
#pragma once

namespace olvane::net::detail {

// Initialises OpenSSL without exit handlers (a host process may still run
// connection threads while it exits) and libcurl, once. False when either fails.
bool ensure_global_init() noexcept;

}  // namespace olvane::net::detail
