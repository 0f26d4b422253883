// Random bytes from the operating system, for the values a venue wants
// unpredictable (token nonces). A client holds its source as a member, so that
// a test can put a fixed one in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace olvane::kit {

// Fills `out` completely, or answers false.
using RandomSource = std::function<bool(std::span<std::uint8_t> out)>;

// The operating system's generator (through libcrypto's RAND_bytes).
bool os_random_bytes(std::span<std::uint8_t> out) noexcept;

// `bytes` bytes from `source` as 2 * `bytes` lower-case hex digits; none when
// the source fails.
std::optional<std::string> random_hex(const RandomSource& source, std::size_t bytes);

}  // namespace olvane::kit
