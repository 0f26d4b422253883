// TLS trust shared by the HTTP and WebSocket transports: exactly the built-in
// public root set generated at build time from the system CA bundle. The
// operating system's store is never consulted at run time.
#pragma once

#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace olvane::net {

// PEM text of the built-in roots.
std::string_view builtin_root_pem() noexcept;

// Makes ctx verify peers against the built-in roots (plus, in the test build
// only, CAs added through the test hook). Returns false when the store cannot be
// installed; callers then fail the connection rather than connect unverified.
bool configure_trust(SSL_CTX* ctx) noexcept;

}  // namespace olvane::net
