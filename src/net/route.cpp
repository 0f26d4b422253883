/*
 * Settles at compile time where connections go: the test hook's map when its macro is defined,
 * otherwise no override.
 */
#include "net/route.hpp"

#if defined(OLVANE_NET_TEST_HOOK)
#include "net/test_hook.hpp"
#endif

namespace olvane::net {

std::optional<HostTarget> mapped_route([[maybe_unused]] const std::string& host,
                                       [[maybe_unused]] std::uint16_t port) {
#if defined(OLVANE_NET_TEST_HOOK)
    return testing::mapped_target(host, port);
#else
    return std::nullopt;
#endif
}

}  // namespace olvane::net
