// Text helpers shared by every layer: the one escaper that error messages use
// to show caller and venue texts, float text without exponents, ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvane {

// How much of a venue's, a proxy's or a caller's text a message shows: at most
// kExcerptChars characters, the last ones of a cut text being kCutMarker. A
// reply that quotes itself at length, or a 1 MB argument, stays readable.
inline constexpr std::size_t kExcerptChars = 400;
inline constexpr std::string_view kCutMarker = "... [cut]";

// Bytes of the first `chars` characters of `text` (all of it when it has no
// more). A character is a well-formed UTF-8 sequence, never split, or a stray
// byte of its own.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars) noexcept;

// `text` as it is when it has at most kExcerptChars characters; otherwise its
// first characters followed by kCutMarker, kExcerptChars characters in all.
// An excerpt is its own excerpt.
std::string excerpt(std::string_view text);

// The text between double quotes, safe to show in a message: `"` and `\` get a
// backslash; tab, CR, LF and NUL are written \t, \r, \n and \0; every other
// control, format, separator, private-use, unassigned or non-blank space
// character and every combining mark is written \u{hex} (lower-case hex, no
// leading zeros); bytes that are not valid UTF-8 are written \x{hh} each.
// Everything else, "ü" included, stands as it is. A text of more than
// kExcerptChars characters is cut as `excerpt` cuts it, the marker following
// the closing quote.
std::string quoted(std::string_view utf8);
// True when quoted(text) is the text itself between two quotes: short
// printable ASCII with nothing to escape (a symbol, an asset).
bool quotes_as_is(std::string_view text);
// quoted(utf8) appended to `out`.
void append_quoted(std::string& out, std::string_view utf8);
// Exact-match overloads: with <iomanip> in sight, argument-dependent lookup
// would otherwise pick std::quoted for std::string and char* arguments.
inline std::string quoted(const std::string& utf8) { return quoted(std::string_view(utf8)); }
inline std::string quoted(std::string& utf8) { return quoted(std::string_view(utf8)); }
inline std::string quoted(const char* utf8) { return quoted(std::string_view(utf8)); }

// Shortest digits that read back as the same double, in positional notation
// without exponent: 1e30 -> "1000000000000000000000000000000", 0.1 -> "0.1",
// 3.0 -> "3", -2.5 -> "-2.5"; "inf", "-inf" and "NaN" for the others.
std::string plain_float_text(double v);

// '0'..'9' only, whatever the locale.
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Only 'A'..'Z' / 'a'..'z' change; every other byte stays.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace olvane
