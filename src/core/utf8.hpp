// UTF-8 reading for texts that come from venues and users: one decoder, and
// Unicode White_Space trimming on top of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvane {

// Length (1 to 4) of the well-formed UTF-8 sequence at `pos`, its code point
// stored in `out`; 0 when the bytes there are not one (a stray continuation
// byte, a truncated, overlong or surrogate sequence, or beyond U+10FFFF).
// `consumed`, when given, receives the length of the maximal subpart the
// bytes form (at least 1): what one U+FFFD stands for. `pos` < text.size().
std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out,
                           std::size_t* consumed = nullptr) noexcept;

// Appends code point `cp` (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD
// (the Unicode standard's recommended practice): FF FE gives two replacement
// characters, a truncated sequence at the end one.
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// True for the 25 code points of the Unicode White_Space property (ASCII
// blanks and controls 9-13, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c) noexcept;

// `text` without leading and trailing White_Space characters (UTF-8). Bytes
// that are not valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace olvane
