#include "net/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace olvane::net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at bytes[i], or 0 when the bytes
// there begin an ill-formed one; `consumed` then holds the length of its
// maximal subpart (at least 1), the bytes one U+FFFD stands for.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& consumed) noexcept {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lower = 0xA0;  // no overlongs
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lower = 0x90;  // no overlongs
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) return 0;
        const auto b = static_cast<std::uint8_t>(bytes[i + k]);
        if (b < lower || b > upper) return 0;
        lower = 0x80;
        upper = 0xBF;
        consumed = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t n = sequence_at(bytes, i, consumed);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t n = sequence_at(bytes, i, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace olvane::net
