// Exact decimal number: a 96-bit unsigned mantissa, a sign and a scale 0..28.
// value = (-1)^negative * mantissa / 10^scale.
//
// Arithmetic is exact where the result fits; otherwise the result is rounded
// half-to-even to the largest scale <= 28 at which the mantissa fits 96 bits.
// A result that does not fit even at scale 0 is an overflow, reported as an
// error value (never wrapped, never thrown). Zero is never negative.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace olvane {

// Failure text of the decimal type ("Invalid decimal: empty", ...).
struct DecimalError {
    std::string text;
    friend bool operator==(const DecimalError&, const DecimalError&) = default;
};

// 10^0 .. 10^19, every power of ten a 64-bit word holds.
inline constexpr auto kPow10U64 = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

class Decimal {
public:
    static constexpr std::uint32_t kMaxScale = 28;

    constexpr Decimal() noexcept = default;  // 0, scale 0

    // mantissa given as three 32-bit limbs, least significant first.
    // Returns nullopt when scale > 28.
    static std::optional<Decimal> from_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi,
                                             bool negative, std::uint32_t scale) noexcept;
    static Decimal from_i64(std::int64_t v) noexcept;
    static Decimal from_u64(std::uint64_t v) noexcept;
    // value = v / 10^scale; nullopt when scale > 28.
    static std::optional<Decimal> from_i64_scaled(std::int64_t v, std::uint32_t scale) noexcept;
    // value = (negative ? -m : m) / 10^scale, for a scale known to be at most
    // 28 (a zero is not negative): the readers' one-word figures.
    static constexpr Decimal from_u64_scaled(std::uint64_t m, bool negative, std::uint32_t scale) noexcept {
        Decimal d;
        d.lo_ = static_cast<std::uint32_t>(m);
        d.mid_ = static_cast<std::uint32_t>(m >> 32);
        d.scale_ = static_cast<std::uint8_t>(scale);
        d.negative_ = negative && m != 0;
        return d;
    }

    // Plain text: optional sign ('+' or '-'), digits with at most one '.', at
    // least one digit; no blanks, no exponent. The scale is the number of
    // fractional digits written ("0.50" keeps scale 2). More than 28
    // fractional digits round half-to-even. Errors: "Invalid decimal: empty",
    // "Invalid decimal: unknown character", "Invalid decimal: two decimal points",
    // "Invalid decimal: overflow" (integer part beyond 96 bits).
    static Result<Decimal, DecimalError> parse(std::string_view text) noexcept;
    // Scientific text: a plain mantissa, 'e' or 'E', an optional sign and exponent
    // digits. "2.5E2" -> 250, "1e-3" -> 0.001.
    static Result<Decimal, DecimalError> parse_scientific(std::string_view text) noexcept;
    // Finite double -> decimal via the shortest round-trip text, so 0.1 becomes
    // exactly 0.1. Fails for NaN, infinities and magnitudes beyond the range.
    static Result<Decimal, DecimalError> from_f64(double v) noexcept;

    // Nearest double (correctly rounded from the exact value).
    double to_f64() const noexcept;

    // Text with exactly `scale` fractional digits ("0.50", "3", "-1.250").
    std::string to_string() const;
    // Appends the to_string text to `out`.
    void append_to(std::string& out) const;
    // Trailing fractional zeros removed, zero written "0", plain notation.
    std::string to_plain_string() const;

    Decimal normalized() const noexcept;

    std::optional<Decimal> checked_add(const Decimal& o) const noexcept;
    std::optional<Decimal> checked_sub(const Decimal& o) const noexcept;
    std::optional<Decimal> checked_mul(const Decimal& o) const noexcept;
    // nullopt on overflow and on division by zero.
    std::optional<Decimal> checked_div(const Decimal& o) const noexcept;

    Decimal operator-() const noexcept;
    Decimal abs() const noexcept;

    bool is_zero() const noexcept { return lo_ == 0 && mid_ == 0 && hi_ == 0; }
    bool is_negative() const noexcept { return negative_ && !is_zero(); }
    bool is_positive() const noexcept { return !negative_ && !is_zero(); }
    std::uint32_t scale() const noexcept { return scale_; }
    std::array<std::uint32_t, 3> mantissa_limbs() const noexcept { return {lo_, mid_, hi_}; }

    // Numeric comparison: 1.0 == 1.00.
    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

    // Same value and same scale (for tests that check "0.50" stays 0.50).
    bool identical(const Decimal& o) const noexcept {
        return lo_ == o.lo_ && mid_ == o.mid_ && hi_ == o.hi_ && scale_ == o.scale_ &&
               is_negative() == o.is_negative();
    }

private:
    // The parts of a result known to be in range (scale <= 28); zero is made
    // non-negative.
    static Decimal exact_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, bool negative,
                               unsigned scale) noexcept;
    // this + o, or this - o when `negate` is set.
    std::optional<Decimal> add_signed(const Decimal& o, bool negate) const noexcept;

    std::uint32_t lo_ = 0, mid_ = 0, hi_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;
};

}  // namespace olvane
