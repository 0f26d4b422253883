/*
 * Holds one process-wide set of test overrides behind a mutex: callers add CAs and host mappings,
 * and the lookups return copies taken under the lock, so a later reset cannot invalidate them.
 */
#include "net/test_hook.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "net/ws_transport.hpp"

namespace olvane::net::testing {

namespace {

struct HookState {
    std::mutex mutex;
    std::vector<std::string> extra_cas;
    std::map<std::pair<std::string, std::uint16_t>, HostTarget> hosts;
};

// Built on first call, which C++ makes thread-safe, so use during static initialisation also
// works.
HookState& state() {
    static HookState s;
    return s;
}

}  // namespace

void add_trusted_ca_pem(const std::string& pem) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.extra_cas.push_back(pem);
}

void map_host(const std::string& host, std::uint16_t port, const std::string& address,
              std::uint16_t address_port) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Mapping the same pair again replaces its target; host names are compared byte for byte,
    // including case.
    s.hosts[{host, port}] = HostTarget{address, address_port};
}

void reset() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.extra_cas.clear();
    s.hosts.clear();
}

std::optional<HostTarget> mapped_target(const std::string& host, std::uint16_t port) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.hosts.find({host, port});
    if (it == s.hosts.end()) return std::nullopt;
    return it->second;
}

std::string extra_ca_pem() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string all;
    for (const auto& pem : s.extra_cas) {
        all += pem;
        // Each PEM block must begin on its own line: "A" then "B\n" gives "A\nB\n".
        if (!pem.empty() && pem.back() != '\n') all += '\n';
    }
    return all;
}

std::size_t live_ws_workers() noexcept { return detail::live_ws_workers(); }

}  // namespace olvane::net::testing
