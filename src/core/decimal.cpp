#include "core/decimal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

#include "core/text.hpp"

namespace olvane {
namespace {

// Error texts of the decimal type. Callers quote the input themselves.
constexpr std::string_view kErrEmpty = "Invalid decimal: empty";
constexpr std::string_view kErrChar = "Invalid decimal: unknown character";
constexpr std::string_view kErrTwoPoints = "Invalid decimal: two decimal points";
constexpr std::string_view kErrNoDigits = "Invalid decimal: no digits";
constexpr std::string_view kErrOverflow = "Invalid decimal: overflow";
constexpr std::string_view kErrExponent = "Invalid decimal: invalid exponent";
constexpr std::string_view kErrNotFinite = "Invalid decimal: not a finite number";

DecimalError error(std::string_view text) { return DecimalError{std::string(text)}; }

constexpr std::uint32_t kPow10[10] = {1u,      10u,      100u,      1000u,      10000u,
                                      100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// Unsigned integer of up to kLimbs 32-bit limbs, least significant first.
// Large enough for every intermediate of the four operations: the widest is
// the division numerator, a 96-bit mantissa times 10^57 (< 2^286).
// Arithmetic that would need more limbs sets `overflow` instead of wrapping.
struct Big {
    static constexpr int kLimbs = 10;
    std::uint32_t w[kLimbs] = {};
    int n = 0;  // limbs in use; w[n-1] != 0 when n > 0
    bool overflow = false;

    static Big from_u96(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi) {
        Big b;
        b.w[0] = lo;
        b.w[1] = mid;
        b.w[2] = hi;
        b.n = 3;
        b.trim();
        return b;
    }
    static Big from_u64(std::uint64_t v) {
        Big b;
        b.w[0] = static_cast<std::uint32_t>(v);
        b.w[1] = static_cast<std::uint32_t>(v >> 32);
        b.n = 2;
        b.trim();
        return b;
    }

    void trim() {
        while (n > 0 && w[n - 1] == 0) --n;
    }
    bool is_zero() const { return n == 0; }
    bool fits96() const { return !overflow && n <= 3; }

    // this = this * m + add
    void mul_add_small(std::uint32_t m, std::uint32_t add) {
        std::uint64_t carry = add;
        for (int i = 0; i < n; ++i) {
            std::uint64_t t = static_cast<std::uint64_t>(w[i]) * m + carry;
            w[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) {
            if (n == kLimbs) {
                overflow = true;
                return;
            }
            w[n++] = static_cast<std::uint32_t>(carry);
        }
    }

    void mul_pow10(unsigned k) {
        while (k > 0 && !is_zero() && !overflow) {
            unsigned step = std::min(k, 9u);
            mul_add_small(kPow10[step], 0);
            k -= step;
        }
    }

    // this = this / d, returns the remainder; d != 0.
    std::uint32_t div_small(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (int i = n - 1; i >= 0; --i) {
            std::uint64_t cur = (rem << 32) | w[i];
            w[i] = static_cast<std::uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<std::uint32_t>(rem);
    }

    // Divides by 10^k; true when the discarded part was not zero.
    bool div_pow10(unsigned k) {
        bool nonzero = false;
        while (k > 0) {
            unsigned step = std::min(k, 9u);
            if (div_small(kPow10[step]) != 0) nonzero = true;
            k -= step;
        }
        return nonzero;
    }

    bool is_even() const { return n == 0 || (w[0] & 1u) == 0; }

    int bit_length() const { return n == 0 ? 0 : 32 * (n - 1) + (32 - std::countl_zero(w[n - 1])); }

    // this = this * 2^bits
    void shl(unsigned bits) {
        if (n == 0 || bits == 0) return;
        const int words = static_cast<int>(bits / 32);
        const unsigned rest = bits % 32;
        if (n + words + 1 > kLimbs) {
            overflow = true;
            return;
        }
        std::uint32_t out[kLimbs] = {};
        for (int i = 0; i < n; ++i) {
            const std::uint64_t v = static_cast<std::uint64_t>(w[i]) << rest;
            out[i + words] |= static_cast<std::uint32_t>(v);
            out[i + words + 1] |= static_cast<std::uint32_t>(v >> 32);
        }
        std::copy(out, out + kLimbs, w);
        n += words + 1;
        trim();
    }

    void add(const Big& o) {
        int len = std::max(n, o.n);
        std::uint64_t carry = 0;
        for (int i = 0; i < len; ++i) {
            std::uint64_t t = static_cast<std::uint64_t>(i < n ? w[i] : 0) +
                              (i < o.n ? o.w[i] : 0) + carry;
            w[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        n = len;
        if (carry != 0) {
            if (n == kLimbs) {
                overflow = true;
                return;
            }
            w[n++] = static_cast<std::uint32_t>(carry);
        }
        overflow = overflow || o.overflow;
    }

    // this = this - o; requires this >= o.
    void sub(const Big& o) {
        std::int64_t borrow = 0;
        for (int i = 0; i < n; ++i) {
            std::int64_t t = static_cast<std::int64_t>(w[i]) - (i < o.n ? o.w[i] : 0) - borrow;
            borrow = t < 0 ? 1 : 0;
            w[i] = static_cast<std::uint32_t>(t + (borrow << 32));
        }
        trim();
    }

    static int compare(const Big& a, const Big& b) {
        if (a.n != b.n) return a.n < b.n ? -1 : 1;
        for (int i = a.n - 1; i >= 0; --i) {
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        }
        return 0;
    }

    static Big mul(const Big& a, const Big& b) {
        Big r;
        if (a.is_zero() || b.is_zero()) return r;
        if (a.n + b.n > kLimbs) {
            r.overflow = true;
            return r;
        }
        for (int i = 0; i < a.n; ++i) {
            std::uint64_t carry = 0;
            for (int j = 0; j < b.n; ++j) {
                std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
                r.w[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            r.w[i + b.n] = static_cast<std::uint32_t>(carry);
        }
        r.n = a.n + b.n;
        r.trim();
        return r;
    }

    // Quotient of u / v (v != 0) into q; returns true when the remainder is not
    // zero. Long division of Knuth's algorithm D with 32-bit digits.
    static bool divmod(const Big& u, const Big& v, Big& q) {
        q = Big{};
        if (Big::compare(u, v) < 0) return !u.is_zero();
        if (v.n == 1) {
            q = u;
            return q.div_small(v.w[0]) != 0;
        }
        const int n = v.n;
        const int m = u.n - v.n;
        const int s = std::countl_zero(v.w[n - 1]);
        std::uint32_t vn[kLimbs] = {};
        std::uint32_t un[kLimbs + 1] = {};
        for (int i = n - 1; i > 0; --i) {
            vn[i] = (v.w[i] << s) | (s == 0 ? 0 : (v.w[i - 1] >> (32 - s)));
        }
        vn[0] = v.w[0] << s;
        un[u.n] = s == 0 ? 0 : (u.w[u.n - 1] >> (32 - s));
        for (int i = u.n - 1; i > 0; --i) {
            un[i] = (u.w[i] << s) | (s == 0 ? 0 : (u.w[i - 1] >> (32 - s)));
        }
        un[0] = u.w[0] << s;

        constexpr std::uint64_t b = 1ull << 32;
        for (int j = m; j >= 0; --j) {
            std::uint64_t num = (static_cast<std::uint64_t>(un[j + n]) << 32) | un[j + n - 1];
            std::uint64_t qhat = num / vn[n - 1];
            std::uint64_t rhat = num % vn[n - 1];
            while (qhat >= b || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
                --qhat;
                rhat += vn[n - 1];
                if (rhat >= b) break;
            }
            // Multiply and subtract.
            std::int64_t k = 0;
            std::int64_t t = 0;
            for (int i = 0; i < n; ++i) {
                std::uint64_t p = qhat * vn[i];
                t = static_cast<std::int64_t>(un[i + j]) - k -
                    static_cast<std::int64_t>(p & 0xFFFFFFFFull);
                un[i + j] = static_cast<std::uint32_t>(t);
                k = static_cast<std::int64_t>(p >> 32) - (t >> 32);
            }
            t = static_cast<std::int64_t>(un[j + n]) - k;
            un[j + n] = static_cast<std::uint32_t>(t);
            if (t < 0) {  // subtracted one time too many: add back
                --qhat;
                std::uint64_t c = 0;
                for (int i = 0; i < n; ++i) {
                    std::uint64_t sum = static_cast<std::uint64_t>(un[i + j]) + vn[i] + c;
                    un[i + j] = static_cast<std::uint32_t>(sum);
                    c = sum >> 32;
                }
                un[j + n] = static_cast<std::uint32_t>(un[j + n] + c);
            }
            q.w[j] = static_cast<std::uint32_t>(qhat);
        }
        q.n = m + 1;
        q.trim();
        for (int i = 0; i < n; ++i) {
            if (un[i] != 0) return true;
        }
        return false;
    }

    // Decimal digits, most significant first; "0" for zero. buf holds >= 100 chars.
    std::size_t to_digits(char* buf) const {
        if (is_zero()) {
            buf[0] = '0';
            return 1;
        }
        Big t = *this;
        char rev[100];
        std::size_t len = 0;
        while (!t.is_zero()) {
            std::uint32_t chunk = t.div_small(kPow10[9]);
            for (int i = 0; i < 9; ++i) {
                rev[len++] = static_cast<char>('0' + chunk % 10);
                chunk /= 10;
                if (t.is_zero() && chunk == 0) break;
            }
        }
        for (std::size_t i = 0; i < len; ++i) buf[i] = rev[len - 1 - i];
        return len;
    }
};

// Divides m by 10^k rounding half to even; `sticky` says that m itself was
// truncated (a non-zero tail lies below its last digit), which breaks ties
// upwards. Requires k > 0 when sticky is set.
Big round_div_pow10(Big m, unsigned k, bool sticky) {
    if (k == 0) return m;
    bool below = m.div_pow10(k - 1) || sticky;
    std::uint32_t digit = m.div_small(10);
    bool up = digit > 5 || (digit == 5 && (below || !m.is_even()));
    if (up) m.mul_add_small(1, 1);
    return m;
}

// The value m / 10^m_scale (with a non-zero tail below it when sticky) as a
// decimal at the largest scale <= max_scale whose half-even rounded mantissa
// fits 96 bits; nullopt when not even scale 0 fits.
std::optional<Decimal> finish(const Big& m, unsigned m_scale, bool sticky, unsigned max_scale,
                              bool negative) {
    if (m.overflow) return std::nullopt;
    for (int s = static_cast<int>(max_scale); s >= 0; --s) {
        Big r = round_div_pow10(m, m_scale - static_cast<unsigned>(s), sticky);
        if (r.fits96()) {
            return Decimal::from_parts(r.w[0], r.w[1], r.w[2], negative,
                                       static_cast<std::uint32_t>(s));
        }
    }
    return std::nullopt;
}

Big mantissa_of(const Decimal& d) {
    auto l = d.mantissa_limbs();
    return Big::from_u96(l[0], l[1], l[2]);
}

// A decimal from its digits: value = (int_digits . frac_digits) * 10^exp10.
// Both digit views hold only '0'..'9'; at least one of them is non-empty.
Result<Decimal, DecimalError> from_digits(std::string_view int_digits, std::string_view frac_digits,
                                          std::int64_t exp10, bool negative) {
    // Fast path: the usual venue text, few digits and no exponent.
    if (exp10 == 0 && int_digits.size() + frac_digits.size() <= 19 &&
        frac_digits.size() <= Decimal::kMaxScale) {
        std::uint64_t acc = 0;
        for (char c : int_digits) acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
        for (char c : frac_digits) acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
        return *Decimal::from_parts(static_cast<std::uint32_t>(acc),
                                    static_cast<std::uint32_t>(acc >> 32), 0, negative,
                                    static_cast<std::uint32_t>(frac_digits.size()));
    }

    // All digits in one sequence, leading zeros dropped: value = D * 10^-scale.
    std::size_t lead = 0;
    const std::size_t total = int_digits.size() + frac_digits.size();
    auto digit_at = [&](std::size_t i) {
        return i < int_digits.size() ? int_digits[i] : frac_digits[i - int_digits.size()];
    };
    while (lead < total && digit_at(lead) == '0') ++lead;
    const std::int64_t len = static_cast<std::int64_t>(total - lead);
    const std::int64_t scale = static_cast<std::int64_t>(frac_digits.size()) - exp10;

    if (scale < 0) {
        if (len == 0) return Decimal{};
        // 10^29 > 2^96: more than 29 integer digits never fit.
        if (len - scale > 29) return error(kErrOverflow);
        Big m;
        for (std::size_t i = lead; i < total; ++i) {
            m.mul_add_small(10, static_cast<std::uint32_t>(digit_at(i) - '0'));
        }
        m.mul_pow10(static_cast<unsigned>(-scale));
        if (!m.fits96()) return error(kErrOverflow);
        return *Decimal::from_parts(m.w[0], m.w[1], m.w[2], negative, 0);
    }

    const std::int64_t max_scale = std::min<std::int64_t>(scale, Decimal::kMaxScale);
    // Keep one digit beyond the finest scale the result can take, so the
    // rounding sees its deciding digit; anything further only breaks ties.
    const std::int64_t keep_scale = std::min<std::int64_t>(scale, Decimal::kMaxScale + 1);
    const std::int64_t keep_len = len - (scale - keep_scale);
    if (keep_len - keep_scale > 29) return error(kErrOverflow);
    Big m;
    bool sticky = false;
    for (std::int64_t i = 0; i < len; ++i) {
        char c = digit_at(lead + static_cast<std::size_t>(i));
        if (i < keep_len) {
            m.mul_add_small(10, static_cast<std::uint32_t>(c - '0'));
        } else if (c != '0') {
            sticky = true;
            break;
        }
    }
    auto d = finish(m, static_cast<unsigned>(keep_scale), sticky, static_cast<unsigned>(max_scale),
                    negative);
    if (!d) return error(kErrOverflow);
    return *d;
}

// Splits a plain decimal text (sign, digits, one point) into its parts.
struct PlainParts {
    bool negative = false;
    std::string_view int_digits;
    std::string_view frac_digits;
};

Result<PlainParts, DecimalError> split_plain(std::string_view text) {
    PlainParts p;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        p.negative = text[i] == '-';
        ++i;
    }
    std::size_t int_start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    p.int_digits = text.substr(int_start, i - int_start);
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t frac_start = i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        p.frac_digits = text.substr(frac_start, i - frac_start);
        if (i < text.size() && text[i] == '.') return error(kErrTwoPoints);
    }
    if (i < text.size()) return error(kErrChar);
    if (p.int_digits.empty() && p.frac_digits.empty()) return error(kErrNoDigits);
    return p;
}

bool all_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

}  // namespace

std::optional<Decimal> Decimal::from_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi,
                                           bool negative, std::uint32_t scale) noexcept {
    if (scale > kMaxScale) return std::nullopt;
    return exact_parts(lo, mid, hi, negative, scale);
}

Decimal Decimal::exact_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, bool negative,
                             unsigned scale) noexcept {
    Decimal d;
    d.lo_ = lo;
    d.mid_ = mid;
    d.hi_ = hi;
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && !d.is_zero();
    return d;
}

Decimal Decimal::from_u64(std::uint64_t v) noexcept {
    return *from_parts(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32), 0, false,
                       0);
}

Decimal Decimal::from_i64(std::int64_t v) noexcept {
    // Two's complement magnitude, valid for INT64_MIN too.
    std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return *from_parts(static_cast<std::uint32_t>(mag), static_cast<std::uint32_t>(mag >> 32), 0,
                       v < 0, 0);
}

std::optional<Decimal> Decimal::from_i64_scaled(std::int64_t v, std::uint32_t scale) noexcept {
    if (scale > kMaxScale) return std::nullopt;
    Decimal d = from_i64(v);
    d.scale_ = static_cast<std::uint8_t>(scale);
    return d;
}

Result<Decimal, DecimalError> Decimal::parse(std::string_view text) noexcept {
    // The usual venue text ("43000.12", "-0.5"): an optional minus, at most 19
    // digits and one point, nothing else. One pass to the value the general
    // path below gives it (the fast path of from_digits); any other text goes
    // that way.
    if (!text.empty() && text.size() <= 21) {
        std::size_t i = text[0] == '-' ? 1 : 0;
        std::uint64_t acc = 0;
        std::size_t digits = 0, point = std::string_view::npos;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (is_ascii_digit(c)) {
                acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits;
            } else if (c == '.' && point == std::string_view::npos) {
                point = i;
            } else {
                break;
            }
        }
        if (i == text.size() && digits > 0 && digits <= 19) {
            const std::size_t scale = point == std::string_view::npos ? 0 : text.size() - point - 1;
            return exact_parts(static_cast<std::uint32_t>(acc), static_cast<std::uint32_t>(acc >> 32), 0,
                               text[0] == '-', static_cast<unsigned>(scale));
        }
    }
    if (all_blank(text)) return error(kErrEmpty);
    auto parts = split_plain(text);
    if (!parts) return std::move(parts).error();
    return from_digits(parts->int_digits, parts->frac_digits, 0, parts->negative);
}

Result<Decimal, DecimalError> Decimal::parse_scientific(std::string_view text) noexcept {
    if (all_blank(text)) return error(kErrEmpty);
    std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    auto parts = split_plain(mantissa);
    if (!parts) return std::move(parts).error();

    std::int64_t exp10 = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = text.substr(e + 1);
        bool exp_negative = false;
        std::size_t i = 0;
        if (i < ex.size() && (ex[i] == '+' || ex[i] == '-')) {
            exp_negative = ex[i] == '-';
            ++i;
        }
        if (i == ex.size()) return error(kErrExponent);
        for (; i < ex.size(); ++i) {
            if (!is_ascii_digit(ex[i])) return error(ex[i] == 'e' || ex[i] == 'E' ? kErrExponent : kErrChar);
            // Saturate: any exponent this large already decides the outcome
            // (overflow, or rounding to zero), and int64 must not wrap.
            if (exp10 < 1'000'000'000'000) exp10 = exp10 * 10 + (ex[i] - '0');
        }
        if (exp_negative) exp10 = -exp10;
    }
    return from_digits(parts->int_digits, parts->frac_digits, exp10, parts->negative);
}

Result<Decimal, DecimalError> Decimal::from_f64(double v) noexcept {
    if (!std::isfinite(v)) return error(kErrNotFinite);
    // Shortest text that reads back as v: exactly the digits the float
    // carries, so 0.1 becomes 0.1 and not 0.1000000000000000055511151231257827.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc{}) return error(kErrNotFinite);
    return parse_scientific(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

namespace {

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 U128;
#endif

// The mantissa as one 64-bit word when its top limb is empty.
std::optional<std::uint64_t> mantissa_u64(const Decimal& d) noexcept {
    const auto l = d.mantissa_limbs();
    if (l[2] != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(l[1]) << 32) | l[0];
}

// a * b as two words (hi, lo): one instruction where the compiler has 128-bit
// integers, else from 32-bit halves; exact either way.
void mul_64x64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) noexcept {
#if defined(__SIZEOF_INT128__)
    const U128 p = static_cast<U128>(a) * b;
    hi = static_cast<std::uint64_t>(p >> 64);
    lo = static_cast<std::uint64_t>(p);
#else
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
#endif
}

// A mantissa times a power of ten that fits one word, exactly, in three words
// (least significant first): the operands of an addition or comparison
// aligned to one scale, without the limb arithmetic of Big. Most amounts,
// balances included, differ in scale by far less than 10^19.
struct Wide {
    std::uint64_t w[3] = {};

    // d's mantissa times 10^gap, gap < 20.
    static inline Wide aligned(const Decimal& d, unsigned gap) noexcept {
        const auto l = d.mantissa_limbs();
        Wide r;
        r.w[0] = (static_cast<std::uint64_t>(l[1]) << 32) | l[0];
        r.w[1] = l[2];
        if (gap == 0) return r;
        const std::uint64_t p = kPow10U64[gap];
        std::uint64_t carry = 0;
        mul_64x64(r.w[0], p, carry, r.w[0]);
        if (r.w[1] == 0) {
            r.w[1] = carry;
            return r;
        }
        std::uint64_t top = 0, top_lo = 0;
        mul_64x64(r.w[1], p, top, top_lo);
        r.w[1] = carry + top_lo;
        r.w[2] = top + (r.w[1] < carry ? 1 : 0);
        return r;
    }

    static int compare(const Wide& a, const Wide& b) noexcept {
        for (int i = 2; i >= 0; --i) {
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        }
        return 0;
    }
    // a + b; false when it carries out of the top word.
    static bool add(const Wide& a, const Wide& b, Wide& r) noexcept {
        std::uint64_t carry = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t t = a.w[i] + carry;
            const std::uint64_t c1 = t < carry ? 1 : 0;
            r.w[i] = t + b.w[i];
            carry = c1 + (r.w[i] < t ? 1 : 0);
        }
        return carry == 0;
    }
    // a - b for a >= b.
    static Wide sub(const Wide& a, const Wide& b) noexcept {
        Wide r;
        std::uint64_t borrow = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t t = a.w[i] - b.w[i];
            const std::uint64_t b1 = a.w[i] < b.w[i] ? 1 : 0;
            r.w[i] = t - borrow;
            borrow = b1 + (t < borrow ? 1 : 0);
        }
        return r;
    }
    bool fits96() const noexcept { return w[2] == 0 && (w[1] >> 32) == 0; }
};

// The operands of an operation at their common scale, when the gap fits the
// word path.
inline bool align_both(const Decimal& a, const Decimal& b, Wide& wa, Wide& wb) noexcept {
    if (a.scale() == b.scale()) {
        wa = Wide::aligned(a, 0);
        wb = Wide::aligned(b, 0);
        return true;
    }
    const unsigned s = std::max(a.scale(), b.scale());
    const unsigned gap_a = s - a.scale();
    const unsigned gap_b = s - b.scale();
    if (gap_a >= kPow10U64.size() || gap_b >= kPow10U64.size()) return false;
    wa = Wide::aligned(a, gap_a);
    wb = Wide::aligned(b, gap_b);
    return true;
}

// The mantissa's decimal digits into `out` (room for 30); their count.
std::size_t mantissa_digits(const Decimal& d, char* out) {
    if (const auto m = mantissa_u64(d)) return static_cast<std::size_t>(std::to_chars(out, out + 30, *m).ptr - out);
    return mantissa_of(d).to_digits(out);
}

// The double nearest v / 2^shift, where v holds 55 or 56 significant bits of
// an exact quotient and `sticky` says whether its remainder was non-zero: the
// bits below the double's 53 and the remainder decide the rounding (to
// nearest, ties to even).
double round_quotient(std::uint64_t v, bool sticky, int shift) noexcept {
    const int drop = 64 - std::countl_zero(v) - 53;
    const std::uint64_t lower = v & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    std::uint64_t mant = v >> drop;
    if (lower > half || (lower == half && (sticky || (mant & 1) != 0))) ++mant;
    return std::ldexp(static_cast<double>(mant), drop - shift);
}

}  // namespace

double Decimal::to_f64() const noexcept {
    if (is_zero()) return 0.0;
    // m / 10^s rounded once: the quotient is taken in exact integers with 55
    // or 56 bits, shifted so, and then rounded.
#if defined(__SIZEOF_INT128__)
    // Over a power of ten of one word (scales up to 19: the prices and
    // balances venues quote) the quotient is taken in 128-bit integers.
    if (scale_ < kPow10U64.size()) {
        const U128 m = (static_cast<U128>(hi_) << 64) | (static_cast<U128>(mid_) << 32) | lo_;
        const std::uint64_t p = kPow10U64[scale_];
        const int m_bits = hi_ != 0 ? 64 + static_cast<int>(std::bit_width(hi_))
                                    : static_cast<int>(std::bit_width(static_cast<std::uint64_t>(m)));
        const int shift = 55 - (m_bits - static_cast<int>(std::bit_width(p)));
        // m << shift has at most 55 + 64 bits; p << -shift at most 96 - 55.
        const U128 num = shift >= 0 ? m << shift : m;
        const U128 den = shift >= 0 ? static_cast<U128>(p) : static_cast<U128>(p) << -shift;
        const U128 q = num / den;
        const double r = round_quotient(static_cast<std::uint64_t>(q), num - q * den != 0, shift);
        return is_negative() ? -r : r;
    }
#endif
    Big m = mantissa_of(*this);
    Big p = Big::from_u64(1);
    p.mul_pow10(scale_);
    const int shift = 55 - (m.bit_length() - p.bit_length());
    if (shift >= 0) {
        m.shl(static_cast<unsigned>(shift));
    } else {
        p.shl(static_cast<unsigned>(-shift));
    }
    Big q;
    const bool sticky = Big::divmod(m, p, q);
    const double r = round_quotient((static_cast<std::uint64_t>(q.w[1]) << 32) | q.w[0], sticky, shift);  // in [2^54, 2^56)
    return is_negative() ? -r : r;
}

std::string Decimal::to_string() const {
    std::string out;
    append_to(out);
    return out;
}

void Decimal::append_to(std::string& out) const {
    char digits[100];
    const std::size_t nd = mantissa_digits(*this, digits);
    out.reserve(out.size() + nd + scale_ + 3);
    if (is_negative()) out.push_back('-');
    if (scale_ == 0) {
        out.append(digits, nd);
        return;
    }
    if (nd <= scale_) {
        out.append("0.");
        out.append(scale_ - nd, '0');
        out.append(digits, nd);
    } else {
        out.append(digits, nd - scale_);
        out.push_back('.');
        out.append(digits + (nd - scale_), scale_);
    }
}

std::string Decimal::to_plain_string() const { return normalized().to_string(); }

Decimal Decimal::normalized() const noexcept {
    if (is_zero()) return Decimal{};
    Big m = mantissa_of(*this);
    unsigned s = scale_;
    while (s > 0) {
        Big t = m;
        if (t.div_small(10) != 0) break;
        m = t;
        --s;
    }
    return *from_parts(m.w[0], m.w[1], m.w[2], negative_, s);
}

namespace {

// The general paths of the operations, kept out of line so that the word
// paths before them stay small.
#if defined(_MSC_VER)
#define OLV_OUT_OF_LINE __declspec(noinline)
#else
#define OLV_OUT_OF_LINE __attribute__((noinline, cold))
#endif

// a + b for the magnitudes of a and b with the signs given, at scale s (the
// larger of the two).
OLV_OUT_OF_LINE std::optional<Decimal> add_by_limbs(const Decimal& x, bool an, const Decimal& y, bool bn,
                                                      unsigned s) noexcept {
    Big a = mantissa_of(x);
    Big b = mantissa_of(y);
    a.mul_pow10(s - x.scale());
    b.mul_pow10(s - y.scale());
    if (an == bn) {
        a.add(b);
        return finish(a, s, false, s, an);
    }
    if (Big::compare(a, b) >= 0) {
        a.sub(b);
        return finish(a, s, false, s, an);
    }
    b.sub(a);
    return finish(b, s, false, s, bn);
}

OLV_OUT_OF_LINE std::optional<Decimal> mul_by_limbs(const Decimal& x, const Decimal& y, unsigned s,
                                                      bool negative) noexcept {
    Big p = Big::mul(mantissa_of(x), mantissa_of(y));
    return finish(p, s, false, std::min(s, Decimal::kMaxScale), negative);
}

OLV_OUT_OF_LINE int compare_by_limbs(const Decimal& a, const Decimal& b) noexcept {
    const unsigned s = std::max(a.scale(), b.scale());
    Big ma = mantissa_of(a);
    Big mb = mantissa_of(b);
    ma.mul_pow10(s - a.scale());
    mb.mul_pow10(s - b.scale());
    return Big::compare(ma, mb);
}

}  // namespace

std::optional<Decimal> Decimal::add_signed(const Decimal& o, bool negate) const noexcept {
    const unsigned s = std::max(scale_, o.scale_);
    const bool an = is_negative();
    const bool bn = negate ? o.is_positive() : o.is_negative();
    // Aligned in three words, the exact sum or difference usually fits 96
    // bits at the common scale: then it is the result the general path
    // would give, without its limb arithmetic.
    if (Wide a, b; align_both(*this, o, a, b)) {
        Wide m;
        bool negative = an;
        bool exact = true;
        if (an == bn) {
            exact = Wide::add(a, b, m);
        } else if (Wide::compare(a, b) >= 0) {
            m = Wide::sub(a, b);
        } else {
            m = Wide::sub(b, a);
            negative = bn;
        }
        if (exact && m.fits96()) {
            return exact_parts(static_cast<std::uint32_t>(m.w[0]), static_cast<std::uint32_t>(m.w[0] >> 32),
                               static_cast<std::uint32_t>(m.w[1]), negative, s);
        }
    }
    return add_by_limbs(*this, an, o, bn, s);
}

std::optional<Decimal> Decimal::checked_add(const Decimal& o) const noexcept { return add_signed(o, false); }

std::optional<Decimal> Decimal::checked_sub(const Decimal& o) const noexcept { return add_signed(o, true); }

std::optional<Decimal> Decimal::checked_mul(const Decimal& o) const noexcept {
    const unsigned s = static_cast<unsigned>(scale_) + o.scale_;
    const bool negative = is_negative() != o.is_negative();
    // The exact product within 96 bits at a scale the type holds: no
    // rounding, so the same result as the general path.
    if (s <= kMaxScale && hi_ == 0 && o.hi_ == 0) {
        std::uint64_t hi = 0, lo = 0;
        mul_64x64((static_cast<std::uint64_t>(mid_) << 32) | lo_, (static_cast<std::uint64_t>(o.mid_) << 32) | o.lo_,
                  hi, lo);
        if ((hi >> 32) == 0) {
            return exact_parts(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(lo >> 32),
                               static_cast<std::uint32_t>(hi), negative, s);
        }
    }
    return mul_by_limbs(*this, o, s, negative);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& o) const noexcept {
    if (o.is_zero()) return std::nullopt;
    const bool negative = is_negative() != o.is_negative();
    // An exact quotient takes the scale nearest to this one that holds it.
    const unsigned ideal = scale_ > o.scale_ ? static_cast<unsigned>(scale_ - o.scale_) : 0u;
    if (is_zero()) return from_parts(0, 0, 0, false, ideal);

    // Quotient at scale 29, one digit beyond the finest result scale:
    // a / b = (ma / mb) * 10^(sb - sa), so q29 = ma * 10^(29 - sa + sb) / mb.
    constexpr unsigned kWork = kMaxScale + 1;
    Big num = mantissa_of(*this);
    num.mul_pow10(kWork - scale_ + o.scale_);
    Big q;
    bool inexact = Big::divmod(num, mantissa_of(o), q);
    if (!inexact) {
        unsigned s = kWork;
        while (s > ideal) {
            Big t = q;
            if (t.div_small(10) != 0) break;
            q = t;
            --s;
        }
        if (s <= kMaxScale && q.fits96()) {
            return from_parts(q.w[0], q.w[1], q.w[2], negative, s);
        }
        return finish(q, s, false, std::min(s, kMaxScale), negative);
    }
    return finish(q, kWork, true, kMaxScale, negative);
}

Decimal Decimal::operator-() const noexcept {
    Decimal d = *this;
    d.negative_ = !negative_ && !is_zero();
    return d;
}

Decimal Decimal::abs() const noexcept {
    Decimal d = *this;
    d.negative_ = false;
    return d;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    const bool an = a.is_negative();
    const bool bn = b.is_negative();
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    Wide wa, wb;
    int c = align_both(a, b, wa, wb) ? Wide::compare(wa, wb) : compare_by_limbs(a, b);
    if (an) c = -c;
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool operator==(const Decimal& a, const Decimal& b) noexcept { return (a <=> b) == 0; }

}  // namespace olvane
