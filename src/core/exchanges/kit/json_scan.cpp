#include "core/exchanges/kit/json_scan.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "core/exchanges/kit/values.hpp"

namespace olvane::kit {

namespace {

// The bytes a string may hold as they are: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

// The first byte from `p` on that a string may not hold as it is (a quote, a
// backslash, a control byte or one above 0x7f), or `end`. Eight bytes are
// tested at a time where words are little-endian: in each test below, the
// lowest flagged byte is a true hit (a borrow only runs upwards, from a hit),
// so the lowest flag of all is the first such byte.
const char* plain_run_end(const char* p, const char* end) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        while (end - p >= 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, p, 8);
            const std::uint64_t quote = v ^ (kOnes * '"');
            const std::uint64_t backslash = v ^ (kOnes * '\\');
            const std::uint64_t hits = ((v - kOnes * 0x20) & ~v) | ((quote - kOnes) & ~quote) |
                                       ((backslash - kOnes) & ~backslash) | v;
            const std::uint64_t flagged = hits & kHigh;
            if (flagged != 0) return p + std::countr_zero(flagged) / 8;
            p += 8;
        }
    }
    while (p != end && kPlainByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace

bool Scanner::plain_string(std::string_view& out) noexcept {
    if (!eat('"')) return false;
    const char* const start = p_;
    p_ = plain_run_end(p_, end_);
    if (p_ == end_ || *p_ != '"') return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
}

bool Scanner::hex4(unsigned& out) noexcept {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p_++;
        unsigned d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        out = out * 16 + d;
    }
    return true;
}

bool Scanner::skip_string() noexcept {
    if (!eat('"')) return false;
    while (p_ != end_) {
        p_ = plain_run_end(p_, end_);
        if (p_ == end_) return false;
        const auto c = static_cast<unsigned char>(*p_++);
        if (c == '"') return true;
        if (c != '\\') return false;  // a control byte, or one above 0x7f: left to the document reader
        if (p_ == end_) return false;
        const char esc = *p_++;
        if (esc == 'u') {
            unsigned unit = 0;
            if (!hex4(unit)) return false;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            }
        } else if (esc != '"' && esc != '\\' && esc != '/' && esc != 'b' && esc != 'f' && esc != 'n' && esc != 'r' &&
                   esc != 't') {
            return false;
        }
    }
    return false;
}

bool Scanner::literal(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
}

bool Scanner::boolean(bool& out) noexcept {
    if (literal("true")) {
        out = true;
        return true;
    }
    out = false;
    return literal("false");
}

bool Scanner::integer(bool& negative, std::uint64_t& magnitude) noexcept {
    negative = eat('-');
    if (p_ == end_ || !is_digit(*p_)) return false;
    magnitude = 0;
    if (*p_ == '0') {
        ++p_;
    } else {
        constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 10;
        constexpr std::uint64_t kLastDigit = std::numeric_limits<std::uint64_t>::max() % 10;
        while (p_ != end_ && is_digit(*p_)) {
            const auto d = static_cast<std::uint64_t>(*p_ - '0');
            if (magnitude >= kLimit && (magnitude > kLimit || d > kLastDigit)) return false;
            magnitude = magnitude * 10 + d;
            ++p_;
        }
    }
    if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    return !negative || magnitude <= (std::uint64_t{1} << 63);
}

bool Scanner::skip_number() noexcept {
    eat('-');
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
        ++p_;
    } else {
        const char* const start = p_;
        while (p_ != end_ && is_digit(*p_)) ++p_;
        if (static_cast<std::size_t>(p_ - start) > kMaxNumberDigits) return false;
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) return false;
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    return p_ == end_ || (!is_digit(*p_) && *p_ != 'e' && *p_ != 'E');
}

bool Scanner::skip_value(int depth) noexcept {
    if (p_ == end_) return false;
    switch (*p_) {
        case '"': return skip_string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case '{': {
            if (depth >= kMaxSkipDepth) return false;
            ++p_;
            ws();
            if (eat('}')) return true;
            for (;;) {
                // A skipped object's keys may hold escapes: nothing reads them.
                if (!skip_string()) return false;
                ws();
                if (!eat(':')) return false;
                ws();
                if (!skip_value(depth + 1)) return false;
                ws();
                if (eat('}')) return true;
                if (!eat(',')) return false;
                ws();
            }
        }
        case '[':
            if (depth >= kMaxSkipDepth) return false;
            return array([&] { return skip_value(depth + 1); });
        default: return skip_number();
    }
}

bool Scanner::decimal_string(Decimal& out) noexcept {
    if (short_decimal(out, true)) return true;
    std::string_view text;
    if (!plain_string(text)) return false;
    const Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    out = parsed.value();
    return true;
}

bool Scanner::i64_or_zero(std::int64_t& out) noexcept {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!integer(negative, magnitude)) return false;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
    } else {
        out = magnitude > kMax ? 0 : static_cast<std::int64_t>(magnitude);
    }
    return true;
}

bool Scanner::u64_or_zero(std::uint64_t& out) noexcept {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!integer(negative, magnitude)) return false;
    out = negative ? 0 : magnitude;
    return true;
}

bool Scanner::number_text(std::string_view& out) noexcept {
    const char* const start = p_;
    if (!skip_number()) return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
}

bool Scanner::decimal_value(Decimal& out) noexcept {
    if (at('"')) return decimal_string(out);
    if (short_decimal(out, false)) return true;
    std::string_view text;
    if (!number_text(text)) return false;
    const Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    out = parsed.value();
    return true;
}

bool Scanner::quantity_string(Decimal& out) noexcept { return decimal_string(out) && !out.is_negative(); }

bool Scanner::quantity_value(Decimal& out) noexcept { return decimal_value(out) && !out.is_negative(); }

namespace {

// The digits from `p` on into `mantissa`; the first byte past them. Digits
// beyond the 19th wrap the mantissa: the caller refuses so many.
const char* read_digits(const char* p, const char* end, std::uint64_t& mantissa) noexcept {
    for (unsigned d = 0; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
        mantissa = mantissa * 10 + d;
    return p;
}

}  // namespace

bool Scanner::short_decimal(Decimal& out, bool quoted) noexcept {
    const char* p = p_;
    if (quoted) {
        if (p == end_ || *p != '"') return false;
        ++p;
    }
    const bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    const char* const whole = p;
    p = read_digits(p, end_, mantissa);
    const auto whole_digits = static_cast<std::size_t>(p - whole);
    // A JSON number's whole part is one zero or starts with another digit.
    if (whole_digits == 0 || (!quoted && *whole == '0' && whole_digits > 1)) return false;
    std::size_t scale = 0;
    if (p != end_ && *p == '.') {
        const char* const fraction = ++p;
        p = read_digits(p, end_, mantissa);
        scale = static_cast<std::size_t>(p - fraction);
        if (scale == 0) return false;
    }
    if (whole_digits + scale > 19) return false;
    if (quoted) {
        if (p == end_ || *p != '"') return false;
        ++p;
    } else if (p != end_ && (*p == 'e' || *p == 'E')) {
        return false;
    }
    out = *Decimal::from_parts(static_cast<std::uint32_t>(mantissa), static_cast<std::uint32_t>(mantissa >> 32), 0,
                               negative, static_cast<std::uint32_t>(scale));
    p_ = p;
    return true;
}

namespace {

// Room for a side of most books at once: the levels are read here and
// copied out at their final size, rather than grown level by level.
thread_local std::vector<BookLevel> level_scratch;

}  // namespace

template <bool Numbers>
bool Scanner::book_level(BookLevel& level) {
    // The common level first: "[price,quantity]" with no blanks and no further
    // element, both figures of the short form; any other is read again in full.
    // Further elements (a venue's sequence or order count) are skipped as the
    // full reading below skips them.
    const char* const start = p_;
    if (eat('[') && short_decimal(level.price, !Numbers || at('"')) && eat(',') &&
        short_decimal(level.quantity, !Numbers || at('"')) && !level.quantity.is_negative()) {
        if (eat(']')) return true;
        bool more = true;
        for (ws(); more && eat(','); ws()) {
            ws();
            more = skip_value(2);
        }
        if (more && eat(']')) return true;
    }
    p_ = start;
    std::size_t n = 0;
    const bool ok = array([&] {
        ++n;
        if (n == 1) return Numbers ? decimal_value(level.price) : decimal_string(level.price);
        if (n == 2) return Numbers ? quantity_value(level.quantity) : quantity_string(level.quantity);
        return skip_value(2);
    });
    return ok && n >= 2;
}

template <bool Numbers>
bool Scanner::book_levels(std::vector<BookLevel>& out) {
    if (!at('[')) return false;
    std::vector<BookLevel>& read = level_scratch;
    read.clear();
    const bool ok = array([&] {
        BookLevel level;
        if (!book_level<Numbers>(level)) return false;
        read.push_back(level);
        return true;
    });
    if (ok) out.insert(out.end(), read.begin(), read.end());
    return ok;
}

bool Scanner::levels(std::vector<BookLevel>& out) { return book_levels<false>(out); }

bool Scanner::value_levels(std::vector<BookLevel>& out) { return book_levels<true>(out); }

}  // namespace olvane::kit
