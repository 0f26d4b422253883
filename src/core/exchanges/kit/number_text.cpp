#include "core/exchanges/kit/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <limits>
#include <system_error>

#include "core/error.hpp"

namespace olvane::kit {

namespace {

ExchangeError int_failure(const char* reason) { return ExchangeError::deserialization(reason); }

// Whether a valid unsigned number text stands for less than one: where its
// first significant digit sits, moved by its exponent. Either the digits
// ("0.000...1") or the exponent ("1e-400") may make a number tiny.
bool below_one(std::string_view text) {
    const auto e = text.find_first_of("eE");
    const std::string_view digits = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view rest = text.substr(e + 1);
        const bool negative = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
        constexpr long long kCap = 1'000'000'000'000;  // far beyond any text's digit count
        for (const char c : rest) exponent = std::min(kCap, exponent * 10 + (c - '0'));
        if (negative) exponent = -exponent;
    }
    const auto point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    long long magnitude = 0;  // the power of ten of the first significant digit
    if (const auto lead = whole.find_first_not_of('0'); lead != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - lead) - 1;
    } else if (const auto f = fraction.find_first_not_of('0'); f != std::string_view::npos) {
        magnitude = -static_cast<long long>(f) - 1;
    } else {
        return true;  // zero
    }
    return magnitude + exponent < 0;
}

// Digits of `text` into `out`; false on a non-digit or on overflow of `limit`.
template <class U>
Result<U> digits(std::string_view text, U limit, const char* too_far) {
    if (text.empty()) return int_failure("invalid digit found in string");
    U out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return int_failure("invalid digit found in string");
        const U d = static_cast<U>(c - '0');
        if (out > (limit - d) / 10) return int_failure(too_far);
        out = static_cast<U>(out * 10 + d);
    }
    return out;
}

}  // namespace

Result<std::int64_t> parse_i64_text(std::string_view text) {
    if (text.empty()) return int_failure("cannot parse integer from empty string");
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    OLV_TRY(std::uint64_t magnitude, digits<std::uint64_t>(text, negative ? kMax + 1 : kMax,
                                                           negative ? "number too small to fit in target type"
                                                                    : "number too large to fit in target type"));
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
}

Result<std::uint64_t> parse_u64_text(std::string_view text) {
    if (text.empty()) return int_failure("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    return digits<std::uint64_t>(text, std::numeric_limits<std::uint64_t>::max(),
                                 "number too large to fit in target type");
}

std::int64_t i64_or_zero(std::string_view text) {
    const Result<std::int64_t> v = parse_i64_text(text);
    return v ? v.value() : 0;
}

std::uint64_t u64_or_zero(std::string_view text) {
    const Result<std::uint64_t> v = parse_u64_text(text);
    return v ? v.value() : 0;
}

Result<double> parse_f64_text(std::string_view text) {
    if (text.empty()) return ExchangeError::deserialization("cannot parse float from empty string");
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    // from_chars takes a "-" but no "+"; one sign stands before the number.
    const bool negative = *first == '-';
    if (*first == '+' || negative) ++first;
    if (first == last || *first == '+' || *first == '-')
        return ExchangeError::deserialization("invalid float literal");
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return ExchangeError::deserialization("invalid float literal");
    if (ec == std::errc::result_out_of_range) {
        // A valid text whose magnitude a double cannot hold: below the range
        // it is zero, above it infinity.
        out = below_one(std::string_view(first, static_cast<std::size_t>(last - first)))
                  ? 0.0
                  : std::numeric_limits<double>::infinity();
    }
    return negative ? -out : out;
}

}  // namespace olvane::kit
