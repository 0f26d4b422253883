#include "core/exchanges/kit/float_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace olvane::kit {

std::optional<double> parse_float_text(std::string_view text) noexcept {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    bool negative = false;
    // from_chars takes a '-' but no '+'; one sign of either kind is allowed.
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    if (first == last || *first == '+' || *first == '-') return std::nullopt;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // The text is a number, only too large or too small for a double: a
        // negative exponent is an underflow.
        const std::string_view digits(first, static_cast<std::size_t>(last - first));
        const auto e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -out : out;
}

std::string_view float_refusal(std::string_view text) noexcept {
    return text.empty() ? "cannot parse float from empty string" : "invalid float literal";
}

}  // namespace olvane::kit
