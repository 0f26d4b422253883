/*
 * Reads and writes UTF-8 one code point at a time. decode_utf8_at holds the rules for a
 * well-formed sequence, and lossy decoding, validation and trimming all walk their input through
 * it, moving on by the length it returns. A return of 0 means no character starts there, which
 * each caller answers in its own way: lossy decoding writes a replacement and skips the consumed
 * bytes, validation fails, trimming stops. No state is kept between calls, and the trimmed view
 * points into the caller's bytes.
 */
#include "core/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace olvane {

std::size_t decode_utf8_at(std::string_view s, std::size_t pos, char32_t& out,
                           std::size_t* consumed) noexcept {
    const auto lead = static_cast<std::uint8_t>(s[pos]);
    // Set before any check, so that each return of 0 leaves at least 1 here and the loop in
    // decode_utf8_lossy always moves on.
    if (consumed) *consumed = 1;
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;  // bounds of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the final branch
    // with stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0Fu;
        if (lead == 0xE0) lower = 0xA0;  // no overlongs
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07u;
        if (lead == 0xF0) lower = 0x90;  // no overlongs
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) return 0;
        const auto b = static_cast<std::uint8_t>(s[pos + k]);
        if (b < lower || b > upper) return 0;
        // The narrowed bounds hold for the second byte only; later bytes may be anything from 80
        // to BF.
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
        // Grows only past accepted bytes: E2 82 41 fails at 41 with 2 consumed, so 41 is then read
        // afresh as a letter.
        if (consumed) *consumed = k + 1;
    }
    out = cp;
    return need + 1;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Exact for valid input; a single bad byte turns into three, so the string may still grow.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t consumed = 1;
        const std::size_t n = decode_utf8_at(bytes, i, cp, &consumed);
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
    // Replies are mostly ASCII: eight bytes at a time while no high bit is set.
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (i < bytes.size()) {
        while (bytes.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask is the same in every byte, so the test does not depend on the machine's
            // byte order.
            if ((word & kHigh) != 0) break;
            i += 8;
        }
        // The fast loop can land exactly on the end, where decode_utf8_at must not be called.
        if (i == bytes.size()) break;
        char32_t cp = 0;
        const std::size_t n = decode_utf8_at(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(text, begin, cp);
        if (len == 0 || !is_unicode_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last character (at most 3
        // continuation bytes), then check it decodes to exactly that range.
        std::size_t lead = end - 1;
        while (lead > begin && end - lead < 4 &&
               (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(text, lead, cp);
        // For 61 20 80 the step back stops at 20, which decodes to one byte and does not reach the
        // end, so the stray 80 and the blank before it both stay.
        if (len == 0 || lead + len != end || !is_unicode_white_space(cp)) break;
        end = lead;
    }
    return text.substr(begin, end - begin);
}

}  // namespace olvane
