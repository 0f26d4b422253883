// Unicode White_Space trimming for texts that come from venues and users.
#pragma once

#include <string_view>

namespace olvane {

// True for the 25 code points of the Unicode White_Space property (ASCII
// blanks and controls 9-13, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c) noexcept;

// `text` without leading and trailing White_Space characters (UTF-8). Bytes
// that are not valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace olvane
