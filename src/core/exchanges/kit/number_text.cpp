#include "core/exchanges/kit/number_text.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace olvane::kit {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// For a number from_chars found out of range: whether its magnitude lies
// above the range (else below). The decimal exponent of its first non-zero
// digit decides.
bool beyond_range(std::string_view number) noexcept {
    std::int64_t position = 0;  // exponent of the first non-zero digit, plus one
    bool found = false, after_point = false;
    std::size_t i = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            after_point = true;
        } else if (!found && c == '0') {
            if (after_point) --position;
        } else if (!found) {
            found = true;
            if (!after_point) ++position;
        } else if (!after_point) {
            ++position;
        }
    }
    std::int64_t exponent = 0;
    if (i < number.size()) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size() && exponent < 1000000; ++i) exponent = exponent * 10 + (number[i] - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

}  // namespace

Result<double, std::string> parse_float_text(std::string_view text) {
    if (text.empty()) return std::string("cannot parse float from empty string");
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    // from_chars takes no leading "+"; one is allowed before the number.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::string("invalid float literal");
    if (ec == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        const std::string_view digits(negative ? first + 1 : first, static_cast<std::size_t>(last - first) - (negative ? 1 : 0));
        if (beyond_range(digits))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return negative ? -0.0 : 0.0;
    }
    return out;
}

Result<std::int64_t, std::string> parse_i64_text(std::string_view text) {
    if (text.empty()) return std::string("cannot parse integer from empty string");
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::string("invalid digit found in string");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (const char c : digits) {
        if (!is_digit(c)) return std::string("invalid digit found in string");
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + d;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (overflow || magnitude > kMax + 1) return std::string("number too small to fit in target type");
        return static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
    }
    if (overflow || magnitude > kMax) return std::string("number too large to fit in target type");
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace olvane::kit
