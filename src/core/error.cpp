/*
 * Builds ExchangeError values through named factories and turns them into display text. A factory
 * starts from a bare kind and sets only the fields that kind needs, so the rest keep their empty
 * defaults. with_texts and with_unknown_outcome leave the original untouched and return a changed
 * error. For display, to_string takes the sentence for the kind from kind_text and adds the
 * consequence when the outcome is unknown.
 */
#include "core/error.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/text.hpp"

namespace olvane {

namespace {

// Tenths of a non-negative finite double, rounded to nearest with exact ties
// to even, computed from the double's exact binary value so that 0.25 gives 2
// and 0.05 (stored slightly above the tie) gives 1. No printf: the result must
// not depend on the C library or the locale.
std::uint64_t round_to_tenths(double d) {
    // Written as a negated comparison so that NaN also ends here, along with zero and negative
    // values.
    if (!(d > 0)) return 0;
    if (d >= 1e17) return static_cast<std::uint64_t>(1e18);  // far beyond any real delay
    int exp2 = 0;
    const double frac = std::frexp(d, &exp2);  // d = frac * 2^exp2, frac in [0.5, 1)
    const auto mant = static_cast<std::uint64_t>(std::ldexp(frac, 53));  // exact, < 2^53
    exp2 -= 53;                                 // d = mant * 2^exp2
    // Below 1e17, which is under 2^57, exp2 is at most 4 here.
    if (exp2 >= 0) {
        // d is an integer; d < 1e17 keeps the shift small and the product in range.
        return (mant << exp2) * 10;
    }
    const int shift = -exp2;
    const std::uint64_t n = mant * 10;  // < 2^57
    // The early return also keeps the shifts below under 64, the width at which shifting a 64-bit
    // value is undefined.
    if (shift >= 58) return 0;          // n < 2^57 <= half: below one half tenth
    const std::uint64_t q = n >> shift;
    const std::uint64_t r = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // 0.25 has shift 54 and n = 2.5 * 2^54, so q is 2 and r equals half: an even q stays 2. 0.75
    // gives q = 7 with the same tie, and the odd q goes up to 8.
    if (r > half || (r == half && (q & 1) != 0)) return q + 1;
    return q;
}

// Gives seconds with one decimal: 1.5 s becomes "1.5" and -250 ms becomes "-0.2", the tie going to
// the even digit.
std::string format_retry_after(std::chrono::nanoseconds delay) {
    const std::int64_t count = delay.count();
    const bool negative = count < 0;
    // Magnitude split before the conversion so that INT64_MIN cannot overflow.
    const std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                       : static_cast<std::uint64_t>(count);
    // Whole seconds and the remainder are converted apart: the whole part stays below 1e10 and is
    // exact in a double, while a full nanosecond count can exceed the 53 bits a double holds.
    const double seconds = static_cast<double>(mag / 1000000000u) +
                           static_cast<double>(mag % 1000000000u) / 1e9;
    const std::uint64_t tenths = round_to_tenths(seconds);
    std::string out;
    // The sign depends on the rounded value, so -40 ms shows as "0.0" and never as "-0.0".
    if (negative && tenths != 0) out += '-';
    out += std::to_string(tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
    return out;
}

}  // namespace

// Defines a factory for a kind whose only payload is one text; code, delay and outcome keep their
// defaults. A new kind of this shape needs a line in the list below, a declaration in the class
// and a case in both switches.
#define OLV_TEXT_CTOR(fn, kind_value, arg_type)        \
    ExchangeError ExchangeError::fn(arg_type text) {   \
        ExchangeError e(Kind::kind_value);             \
        e.text_ = std::move(text);                     \
        return e;                                      \
    }

OLV_TEXT_CTOR(unsupported_exchange, UnsupportedExchange, std::string)
OLV_TEXT_CTOR(invalid_symbol, InvalidSymbol, std::string)
OLV_TEXT_CTOR(filter_violation, FilterViolation, std::string)
OLV_TEXT_CTOR(authentication_failed, AuthenticationFailed, std::string)
OLV_TEXT_CTOR(not_found, NotFound, std::string)
OLV_TEXT_CTOR(network, Network, std::string)
OLV_TEXT_CTOR(deserialization, Deserialization, std::string)

#undef OLV_TEXT_CTOR

ExchangeError ExchangeError::invalid_credentials(const char* fixed_text) {
    ExchangeError e(Kind::InvalidCredentials);
    // Constructing a std::string from a null pointer is undefined, so null becomes an empty text.
    e.text_ = fixed_text ? fixed_text : "";
    return e;
}

// A string literal picks this overload, because array to pointer beats the conversion to
// std::string; a text built at run time picks the other one. Both yield the same kind.
ExchangeError ExchangeError::invalid_order(const char* fixed_text) {
    ExchangeError e(Kind::InvalidOrder);
    e.text_ = fixed_text ? fixed_text : "";
    return e;
}

ExchangeError ExchangeError::invalid_order(std::string text) {
    ExchangeError e(Kind::InvalidOrder);
    e.text_ = std::move(text);
    return e;
}

ExchangeError ExchangeError::insufficient_balance() { return ExchangeError(Kind::InsufficientBalance); }

// An absent delay and a zero delay differ: the first shows "rate limited", the second "rate
// limited (retry after 0.0s)".
ExchangeError ExchangeError::rate_limited(std::optional<std::chrono::nanoseconds> retry_after) {
    ExchangeError e(Kind::RateLimited);
    e.retry_after_ = retry_after;
    return e;
}

ExchangeError ExchangeError::order_rejected(std::string code, std::string message) {
    ExchangeError e(Kind::OrderRejected);
    e.code_ = std::move(code);
    e.text_ = std::move(message);
    return e;
}

ExchangeError ExchangeError::venue(std::string code, std::string message) {
    ExchangeError e(Kind::Venue);
    e.code_ = std::move(code);
    e.text_ = std::move(message);
    return e;
}

ExchangeError ExchangeError::unsupported(std::string message) {
    // is_unsupported() compares against this exact code, so the two spellings must change
    // together.
    return venue("unsupported", std::move(message));
}

ExchangeError ExchangeError::timeout() { return ExchangeError(Kind::Timeout); }
ExchangeError ExchangeError::not_connected() { return ExchangeError(Kind::NotConnected); }

ExchangeError ExchangeError::with_texts(std::string text, std::string code) const {
    // Fields are carried over one by one, so a field added to the class must be added here too or
    // it is silently reset to its default.
    ExchangeError e(kind_);
    e.text_ = std::move(text);
    e.code_ = std::move(code);
    e.retry_after_ = retry_after_;
    e.outcome_unknown_ = outcome_unknown_;
    e.consequence_ = consequence_;
    return e;
}

ExchangeError ExchangeError::with_unknown_outcome(std::string consequence) const {
    ExchangeError e = *this;
    e.outcome_unknown_ = true;
    // Replaces any earlier consequence, even with an empty one, which brings back the general
    // sentence.
    e.consequence_ = std::move(consequence);
    return e;
}

// A timeout marked as unknown without a consequence reads "request timed out; the request may have
// reached the venue and taken effect". The consequence is appended in full, not as an excerpt.
std::string ExchangeError::to_string() const {
    std::string shown = kind_text();
    if (!outcome_unknown_) return shown;
    shown += "; ";
    shown += consequence_.empty() ? std::string(kUnknownOutcome) : consequence_;
    return shown;
}

std::string ExchangeError::kind_text() const {
    // Texts may carry a venue's or a caller's words: however long they came,
    // the message shows an excerpt.
    const std::string text = excerpt(text_);
    // Kinds with a fixed sentence ignore the text even if with_texts gave them one, and only
    // OrderRejected and Venue show the code.
    switch (kind_) {
        case Kind::UnsupportedExchange: return "unsupported exchange: " + text;
        case Kind::InvalidSymbol: return "invalid symbol: " + text;
        case Kind::InvalidCredentials: return "invalid credentials: " + text;
        case Kind::InvalidOrder: return "invalid order: " + text;
        case Kind::FilterViolation: return "order violates exchange filter: " + text;
        case Kind::AuthenticationFailed: return "authentication failed: " + text;
        case Kind::InsufficientBalance: return "insufficient balance";
        case Kind::RateLimited:
            if (!retry_after_) return "rate limited";
            return "rate limited (retry after " + format_retry_after(*retry_after_) + "s)";
        case Kind::OrderRejected: return "order rejected by exchange (code " + excerpt(code_) + "): " + text;
        case Kind::Venue: return "exchange error (code " + excerpt(code_) + "): " + text;
        case Kind::NotFound: return "not found: " + text;
        case Kind::Timeout: return "request timed out";
        case Kind::NotConnected: return "not connected";
        case Kind::Network: return "network error: " + text;
        case Kind::Deserialization: return "deserialization error: " + text;
    }
    // Reached only by a value outside the enum, such as one cast from an integer, since every
    // enumerator returns above.
    return "unknown error";
}

// The returned views point at string literals, so they stay valid for the whole run and nothing is
// allocated, which suits noexcept.
std::string_view kind_name(ExchangeError::Kind kind) noexcept {
    using K = ExchangeError::Kind;
    switch (kind) {
        case K::UnsupportedExchange: return "UnsupportedExchange";
        case K::InvalidSymbol: return "InvalidSymbol";
        case K::InvalidCredentials: return "InvalidCredentials";
        case K::InvalidOrder: return "InvalidOrder";
        case K::FilterViolation: return "FilterViolation";
        case K::AuthenticationFailed: return "AuthenticationFailed";
        case K::InsufficientBalance: return "InsufficientBalance";
        case K::RateLimited: return "RateLimited";
        case K::OrderRejected: return "OrderRejected";
        case K::Venue: return "Venue";
        case K::NotFound: return "NotFound";
        case K::Timeout: return "Timeout";
        case K::NotConnected: return "NotConnected";
        case K::Network: return "Network";
        case K::Deserialization: return "Deserialization";
    }
    return "Unknown";
}

}  // namespace olvane
