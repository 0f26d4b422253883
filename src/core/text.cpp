/*
 * Cuts and quotes text that may hold malformed UTF-8, prints doubles in positional notation and
 * folds ASCII case. Lengths are counted in decoded characters through utf8_prefix_bytes, so
 * excerpt and quoted cut between characters, never inside one that decodes. append_quoted copies
 * plain text directly and leaves the rest to quoted, which escapes one character at a time with
 * the help of must_escape and the range table. No function keeps state between calls.
 */
#include "core/text.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace olvane {
namespace {

// Both ends are inclusive.
struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// Entries must be in ascending order without overlaps, because must_escape searches them by
// bisection.
constexpr CodeRange kEscaped[] = {
#include "core/text_escape_table.inc"
};

bool must_escape(std::uint32_t cp) {
    if (cp < 0x80) return cp < 0x20 || cp == 0x7F;
    // Finds the first range that starts after cp; the one before it is the only range that can
    // contain cp.
    auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                               [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
    if (it == std::begin(kEscaped)) return false;
    --it;
    return cp <= it->last;
}

constexpr char kHex[] = "0123456789abcdef";

void append_code_escape(std::string& out, std::uint32_t cp) {
    char buf[8];
    int len = 0;
    do {
        buf[len++] = kHex[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out.append("\\u{");
    while (len > 0) out.push_back(buf[--len]);
    out.push_back('}');
}

void append_byte_escape(std::string& out, unsigned char b) {
    out.append("\\x{");
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
    out.push_back('}');
}

// Characters an excerpt keeps before its marker.
constexpr std::size_t kKeptChars = kExcerptChars - kCutMarker.size();

}  // namespace

// Byte length of the first `chars` characters, or text.size() when there are fewer. A byte that
// does not decode counts as one character, so the loop always moves forward.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars) noexcept {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < chars && pos < text.size(); ++n) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(text, pos, cp);
        pos += len == 0 ? 1 : len;
    }
    return pos;
}

std::string excerpt(std::string_view text) {
    if (utf8_prefix_bytes(text, kExcerptChars) == text.size()) return std::string(text);
    std::string out(text.substr(0, utf8_prefix_bytes(text, kKeptChars)));
    out += kCutMarker;
    return out;
}

bool quotes_as_is(std::string_view text) {
    // Every accepted character is one byte, so the byte count is also the character count. Bytes
    // from 0x80 up fail one of the two bounds whether char is signed or not.
    return text.size() <= kExcerptChars && std::all_of(text.begin(), text.end(), [](char c) {
               return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
           });
}

void append_quoted(std::string& out, std::string_view whole) {
    // The usual text (a symbol, an asset) stands as it is.
    if (quotes_as_is(whole)) {
        out.reserve(out.size() + whole.size() + 2);
        out.push_back('"');
        out.append(whole);
        out.push_back('"');
        return;
    }
    out += quoted(whole);
}

std::string quoted(std::string_view whole) {
    // The limit applies to the source characters before escaping, so the result can be longer than
    // kExcerptChars. When cut, the marker goes after the closing quote, where it cannot be taken
    // for quoted content.
    const bool cut = utf8_prefix_bytes(whole, kExcerptChars) != whole.size();
    const std::string_view utf8 = cut ? whole.substr(0, utf8_prefix_bytes(whole, kKeptChars)) : whole;
    std::string out;
    out.reserve(utf8.size() + 2 + (cut ? kCutMarker.size() : 0));
    out.push_back('"');
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t wide = 0;
        const std::size_t len = decode_utf8_at(utf8, i, wide);
        const auto cp = static_cast<std::uint32_t>(wide);
        if (len == 0) {
            // Malformed input stays visible byte by byte, and decoding resumes at the next byte.
            append_byte_escape(out, static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\t': out.append("\\t"); break;
            case '\r': out.append("\\r"); break;
            case '\n': out.append("\\n"); break;
            case '\0': out.append("\\0"); break;
            default:
                if (must_escape(cp)) {
                    append_code_escape(out, cp);
                } else {
                    out.append(utf8.substr(i, len));
                }
        }
        i += len;
    }
    out.push_back('"');
    if (cut) out += kCutMarker;
    return out;
}

// Never uses an exponent: 1e21 prints as 1 followed by 21 zeros. The sign of negative zero is
// kept, giving "-0".
std::string plain_float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in the form d[.ddd]e±x, then laid out
    // positionally.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc{}) return "NaN";  // cannot happen for a finite double
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out.push_back('-');
        ++pos;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t k = pos; k < e; ++k) {
        if (sci[k] != '.') digits.push_back(sci[k]);
    }
    int exp10 = 0;
    // from_chars accepts a minus sign but not a plus, so a '+' is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    // value = 0.d1d2d3... * 10^(exp10 + 1): the point sits after `point` digits.
    const int point = exp10 + 1;
    const int nd = static_cast<int>(digits.size());
    // 0.00012 has digits "12" and point -3, so three zeros follow "0.".
    if (point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits);
    } else if (point >= nd) {
        // 1500 has digits "15" and point 4, so two zeros are added and no decimal point is
        // written.
        out.append(digits);
        out.append(static_cast<std::size_t>(point - nd), '0');
    } else {
        // 1234.5 has digits "12345" and point 4, so the decimal point falls after the fourth
        // digit.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

// Independent of the locale; bytes outside A-Z, including those of multi-byte characters, pass
// through and the length stays the same.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace olvane
