// UTF-8, the escaper and Base64: the lossy decoder keeps valid text as it is
// and always gives valid text; the escaper's output is valid UTF-8 holding no
// control byte and no bare quote; Base64 decoding accepts only canonical
// texts, which encode back to themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/encoding.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string lossy = olvane::decode_utf8_lossy(bytes);
    FUZZ_CHECK(olvane::is_valid_utf8(lossy));
    if (olvane::is_valid_utf8(bytes)) FUZZ_CHECK(lossy == bytes);
    const std::string_view trimmed = olvane::trim_white_space(bytes);
    FUZZ_CHECK(trimmed.size() <= bytes.size());

    const std::string quoted_text = olvane::quoted(bytes);
    FUZZ_CHECK(olvane::is_valid_utf8(quoted_text));
    // A text of more than kExcerptChars characters is cut, the marker
    // following its closing quote.
    std::string_view q = quoted_text;
    if (q.ends_with(olvane::kCutMarker)) {
        FUZZ_CHECK(bytes.size() > olvane::kExcerptChars);
        q.remove_suffix(olvane::kCutMarker.size());
    }
    FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
    for (std::size_t i = 1; i + 1 < q.size(); ++i) {
        const auto c = static_cast<unsigned char>(q[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        if (c == '"') FUZZ_CHECK(q[i - 1] == '\\');
    }

    const auto decoded = olvane::base64_decode(bytes);
    if (decoded) FUZZ_CHECK(olvane::base64_encode(*decoded) == bytes);
    const std::string encoded = olvane::base64_encode(bytes);
    const auto round = olvane::base64_decode(encoded);
    FUZZ_CHECK(round && std::string(round->begin(), round->end()) == bytes);
    const auto secret = olvane::base64_decode_secret(bytes);
    FUZZ_CHECK(secret.has_value() == decoded.has_value());
    return 0;
}
