// UTF-8 checks shared by the transports.
#pragma once

#include <string>
#include <string_view>

namespace olvane::net {

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD
// (the Unicode standard's recommended practice, as browsers decode): FF FE
// gives two replacement characters, a truncated sequence at the end one.
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates, or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace olvane::net
