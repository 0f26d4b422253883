#include "core/exchanges/kit/json_scan.hpp"

#include <limits>

#include "core/exchanges/kit/values.hpp"

namespace olvane::kit {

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
        p_ = scan_detail::plain_run_end(p_, end_);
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
    if (p_ == end_ || !is_ascii_digit(*p_)) return false;
    magnitude = 0;
    std::uint64_t short_run = 0;
    const char* const run_end = scan_detail::read_digits(p_, end_, short_run);
    if (*p_ == '0') {
        ++p_;
    } else if (run_end - p_ <= 19) {
        // Nineteen digits or fewer always fit the word.
        magnitude = short_run;
        p_ = run_end;
    } else {
        constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 10;
        constexpr std::uint64_t kLastDigit = std::numeric_limits<std::uint64_t>::max() % 10;
        while (p_ != end_ && is_ascii_digit(*p_)) {
            const auto d = static_cast<std::uint64_t>(*p_ - '0');
            if (magnitude >= kLimit && (magnitude > kLimit || d > kLastDigit)) return false;
            magnitude = magnitude * 10 + d;
            ++p_;
        }
    }
    if (p_ != end_ && (is_ascii_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    return !negative || magnitude <= (std::uint64_t{1} << 63);
}

bool Scanner::skip_number() noexcept {
    eat('-');
    if (p_ == end_ || !is_ascii_digit(*p_)) return false;
    if (*p_ == '0') {
        ++p_;
    } else {
        const char* const start = p_;
        while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
        if (static_cast<std::size_t>(p_ - start) > kMaxNumberDigits) return false;
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !is_ascii_digit(*p_)) return false;
        while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
    }
    return p_ == end_ || (!is_ascii_digit(*p_) && *p_ != 'e' && *p_ != 'E');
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

bool Scanner::skip_unique_value(int depth) {
    if (p_ == end_) return false;
    if (*p_ == '{') {
        if (depth >= kMaxSkipDepth) return false;
        UniqueKeys keys;
        return object([&](std::string_view key) { return keys.add(key) && skip_unique_value(depth + 1); });
    }
    if (*p_ == '[') {
        if (depth >= kMaxSkipDepth) return false;
        return array([&] { return skip_unique_value(depth + 1); });
    }
    return skip_value(depth);
}

Result<Decimal> figure_decimal(const FigureText& figure) {
    if (figure.read) return figure.value;
    return parse_decimal(figure.text);
}

bool Scanner::general_decimal_string(Decimal& out) noexcept {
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

bool Scanner::general_decimal_value(Decimal& out) noexcept {
    if (at('"')) return general_decimal_string(out);
    std::string_view text;
    if (!number_text(text)) return false;
    const Result<Decimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    out = parsed.value();
    return true;
}

namespace {

// Room for a side of most books at once: the levels are read here and
// copied out at their final size, rather than grown level by level. Its
// address is fetched once a list: left to itself, the compiler fetches a
// thread-local's address again at every use, each a call in a shared library.
OLV_NOINLINE std::vector<BookLevel>& level_scratch() {
    thread_local std::vector<BookLevel> levels;
    return levels;
}

}  // namespace

template <bool Numbers, Scanner::Tail T>
bool Scanner::level_rest(const char* start, bool started, BookLevel& level) {
    // Where the level's start was of the common form (short_level_start read
    // it, and "]" did not follow), its further elements (a venue's sequence or
    // order count), skipped as the full reading below skips them; any other
    // level is read again in full from `start`.
    if (started) {
        bool more = true;
        for (ws(); T != Tail::None && more && eat(','); ws()) {
            ws();
            // Mostly a plain string (a sequence, an order count): passed over
            // inline, with no call; anything else as skip_value skips it.
            std::string_view passed;
            if (attempt([&] { return plain_string_inline(passed); })) continue;
            more = T == Tail::Unique ? skip_unique_value(2) : T == Tail::Any && skip_value(2);
        }
        if (more && eat(']')) return true;
    }
    p_ = start;
    std::size_t n = 0;
    const bool ok = array([&] {
        ++n;
        if (n == 1) return Numbers ? decimal_value(level.price) : decimal_string(level.price);
        if (n == 2) return Numbers ? quantity_value(level.quantity) : quantity_string(level.quantity);
        if constexpr (T == Tail::None) return false;
        std::string_view passed;
        if constexpr (T == Tail::Texts) return plain_string(passed);
        return T == Tail::Unique ? skip_unique_value(2) : skip_value(2);
    });
    return ok && n >= 2;
}

template <bool Numbers, Scanner::Tail T>
bool Scanner::book_levels(std::vector<BookLevel>& out) {
    if (!at('[')) return false;
    std::vector<BookLevel>& read = level_scratch();
    read.clear();
    // The level's reading is inlined in the list's loop: a call a level
    // costs as much as a tenth of its reading.
    const bool ok = array([&]() OLV_INLINE_LAMBDA {
        BookLevel level;
        // The common level, "[price,quantity" of two short figures, read here
        // with no call; what follows it, or any other level, through level_rest.
        const char* const start = p_;
        const bool started = short_level_start<Numbers>(level);
        if (!(started && eat(']')) && !level_rest<Numbers, T>(start, started, level)) return false;
        read.push_back(level);
        return true;
    });
    if (ok) out.insert(out.end(), read.begin(), read.end());
    return ok;
}

bool Scanner::levels(std::vector<BookLevel>& out) { return book_levels<false, Tail::Any>(out); }

bool Scanner::value_levels(std::vector<BookLevel>& out) { return book_levels<true, Tail::Any>(out); }

bool Scanner::reply_levels(std::vector<BookLevel>& out, LevelForm form) {
    switch (form) {
        case LevelForm::TextPair: return book_levels<false, Tail::None>(out);
        case LevelForm::Texts: return book_levels<false, Tail::Unique>(out);
        case LevelForm::TextsOrNumbers: return book_levels<true, Tail::Unique>(out);
        case LevelForm::AllTexts: return book_levels<false, Tail::Texts>(out);
        case LevelForm::FigurePair: return book_levels<true, Tail::None>(out);
    }
    return false;
}

}  // namespace olvane::kit
