#include "core/exchanges/kit/number_text.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/error.hpp"

namespace olvane::kit {

namespace {

constexpr const char* kEmptyInteger = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";

// Digits only after the sign: from_chars would stop at the first other byte
// and report the prefix it read.
bool all_digits(const char* first, const char* last) {
    if (first == last) return false;
    for (const char* p = first; p != last; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Whether a number that lies beyond a double's range lies below it (its
// decimal order of magnitude is negative) rather than above it.
bool below_one_order(const char* first, const char* last) {
    const char* p = first;
    if (p != last && (*p == '-' || *p == '+')) ++p;
    long long order = 0;  // of the first non-zero digit, before the exponent
    bool seen = false, point = false;
    long long integer_digits = 0, leading_fraction_zeros = 0;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        const bool zero = *p == '0';
        if (!point) {
            if (seen || !zero) {
                seen = true;
                ++integer_digits;
            }
        } else if (!seen) {
            if (zero) {
                ++leading_fraction_zeros;
            } else {
                seen = true;
            }
        }
    }
    order = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    long long exponent = 0;
    if (p != last) {
        ++p;
        bool minus = false;
        if (p != last && (*p == '-' || *p == '+')) minus = *p++ == '-';
        for (; p != last && exponent < 100000; ++p) exponent = exponent * 10 + (*p - '0');
        if (minus) exponent = -exponent;
    }
    return order + exponent < 0;
}

}  // namespace

Result<std::int64_t> parse_i64_text(std::string_view text) {
    if (text.empty()) return ExchangeError::deserialization(kEmptyInteger);
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    const char* const digits = (*first == '+' || *first == '-') ? first + 1 : first;
    if (*first == '+') ++first;
    if (!all_digits(digits, last)) return ExchangeError::deserialization(kInvalidDigit);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range) return ExchangeError::deserialization(kTooLarge);
    if (ec != std::errc() || end != last) return ExchangeError::deserialization(kInvalidDigit);
    return out;
}

Result<std::uint64_t> parse_u64_text(std::string_view text) {
    if (text.empty()) return ExchangeError::deserialization(kEmptyInteger);
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    if (*first == '+') ++first;
    if (!all_digits(first, last)) return ExchangeError::deserialization(kInvalidDigit);
    std::uint64_t out = 0;
    const auto [end, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range) return ExchangeError::deserialization(kTooLarge);
    if (ec != std::errc() || end != last) return ExchangeError::deserialization(kInvalidDigit);
    return out;
}

Result<double> parse_f64_text(std::string_view text) {
    if (text.empty()) return ExchangeError::deserialization("cannot parse float from empty string");
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    // from_chars takes no leading '+'; a single one is allowed before the number.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return ExchangeError::deserialization("invalid float literal");
    if (ec == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        if (below_one_order(first, last)) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return out;
}

}  // namespace olvane::kit
