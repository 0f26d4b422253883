/*
 * Gathers random bytes and writes them as hex; text is returned only when the source reports
 * success, so a failed read cannot pass off the zero-filled buffer as a token.
 */
#include "core/exchanges/kit/random.hpp"

#include <climits>
#include <vector>

#include <openssl/rand.h>

#include "core/encoding.hpp"

namespace olvane::kit {

bool os_random_bytes(std::span<std::uint8_t> out) noexcept {
    // RAND_bytes takes an int count; larger requests go in pieces.
    while (!out.empty()) {
        const std::size_t piece = out.size() < static_cast<std::size_t>(INT_MAX) ? out.size() : INT_MAX;
        if (RAND_bytes(out.data(), static_cast<int>(piece)) != 1) return false;
        out = out.subspan(piece);
    }
    return true;
}

std::optional<std::string> random_hex(const RandomSource& source, std::size_t bytes) {
    // Calling an empty std::function would throw, so it counts as a failed source.
    if (!source) return std::nullopt;
    std::vector<std::uint8_t> buffer(bytes);
    if (!source(std::span<std::uint8_t>(buffer))) return std::nullopt;
    return hex_encode(std::span<const std::uint8_t>(buffer));
}

}  // namespace olvane::kit
