/*
 * Writes byte strings as hex or Base64 and reads standard Base64 back strictly. The Base64
 * encoders all end in encode64 and differ only in alphabet and padding; the text overloads first
 * view their characters as unsigned bytes. Both decoders share decode64_strict, which appends to
 * the caller's buffer and may leave a decoded prefix there when it fails, so its bool result
 * decides whether the buffer counts.
 */
#include "core/encoding.hpp"

#include <array>
#include <cstddef>

namespace olvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A view, not a copy, so it must not outlive the text. Unsigned bytes matter: where char is
// signed, b >> 4 on 0xFF would be negative and index outside the digit table.
std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string encode64(std::span<const std::uint8_t> in, const char* alphabet, bool pad) {
    std::string out;
    // Room for the padded length, rounding up to whole groups: 32 bytes give 34 / 3 * 4 = 44
    // characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes remain, taken as the top of a 24-bit group with zeros below. 0x4D gives
    // indices 19 and 16, "TQ=="; 0x4D 0x61 gives 19, 22 and 4, "TWE=".
    const std::size_t rest = in.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{in[i]} << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

constexpr std::array<std::int8_t, 256> make_std_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    // Stops at 64 so that the literal's closing NUL stays at -1 and a zero byte in the input is
    // refused.
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kStdAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr std::array<std::int8_t, 256> kStdTable = make_std_table();

// Strict RFC 4648 decoding into `out` (reserved to the exact size up front, so
// that it never reallocates and leaves no copy behind). False on any deviation.
bool decode64_strict(std::string_view in, std::string& out) {
    // Empty text passes and decodes to zero bytes, which is a success and not a failure.
    if (in.size() % 4 != 0) return false;  // padding is required
    std::size_t pad = 0;
    if (!in.empty() && in.back() == '=') {
        pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
    }
    const std::size_t data_chars = in.size() - pad;
    out.reserve(in.size() / 4 * 3 - pad);
    // Old bits run off the top of the unsigned accumulator harmlessly: at most 12 bits are pending
    // at once.
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const std::int8_t v = kStdTable[static_cast<unsigned char>(in[i])];
        if (v < 0) return false;  // '=' inside, blanks, URL-safe letters, ...
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // The bits left over must be zero (one canonical text per byte string).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return false;
    return true;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
    return out;
}
std::string hex_encode(std::string_view bytes) { return hex_encode(as_bytes(bytes)); }

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode64(bytes, kStdAlphabet, true); }
std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }
std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode64(bytes, kUrlAlphabet, true); }
std::string base64url_encode(std::string_view bytes) { return base64url_encode(as_bytes(bytes)); }
std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes) {
    return encode64(bytes, kUrlAlphabet, false);
}
std::string base64url_encode_unpadded(std::string_view bytes) { return base64url_encode_unpadded(as_bytes(bytes)); }

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::string buf;
    if (!decode64_strict(text, buf)) return std::nullopt;
    return std::vector<std::uint8_t>(buf.begin(), buf.end());
}

std::optional<SecretString> base64_decode_secret(std::string_view text) {
    std::string buf;
    const bool ok = decode64_strict(text, buf);
    std::optional<SecretString> out;
    if (ok) out.emplace(std::string_view(buf));
    // Runs on failure too, since bytes decoded before the bad character are already in buf. It
    // must follow the emplace, which reads through a view of buf.
    wipe_string(buf);
    return out;
}

}  // namespace olvane
