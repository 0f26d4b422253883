/*
 * Reads order books, candles and numbers of REST replies straight from the scanner's bytes,
 * returning false or no value where a reply is not of the expected form. The readers given a
 * Scanner consume one value at its current position and append to or set the caller's output,
 * while the book reader takes a whole body and returns a finished snapshot. The candle readers
 * differ only in how they find the six texts; they share one last step that parses them and
 * appends the candle.
 */
#include "core/exchanges/kit/json_reply.hpp"

#include <algorithm>

#include "core/exchanges/kit/number_text.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane::kit {

bool reply_named_levels(Scanner& in, std::vector<BookLevel>& out, std::string_view price, std::string_view quantity) {
    return in.array([&] {
        BookLevel level;
        // A level lacking either key still scans as a valid object, so these flags are what
        // refuses it.
        bool priced = false, sized = false;
        UniqueKeys keys;
        const bool read = in.object([&](std::string_view key) {
            // Added before any match, so a repeated price key is refused just as a repeated
            // unknown one is.
            if (!keys.add(key)) return false;
            if (key == price) return priced = in.decimal_string(level.price);
            if (key == quantity) return sized = in.quantity_string(level.quantity);
            return in.skip_unique_value();
        });
        if (!read || !priced || !sized) return false;
        // Levels go straight into out, so when a later level fails, the earlier ones stay there
        // and the caller must discard them.
        out.push_back(level);
        return true;
    });
}

std::optional<OrderBookSnapshot> scan_enveloped_book(std::string_view body, const CodeEnvelope& form,
                                                     LevelForm levels, BookWrap wrap) {
    // The values are positions in kKeys, so both lists must keep the same order.
    enum : int { kBids, kAsks, kTime };
    static constexpr KeyTable<3> kKeys({"bids", "asks", "ts"});
    OrderBookSnapshot book;
    // Kept outside read_book so that the check for both sides can run after the scan ends.
    SeenKeys seen;
    const auto read_book = [&](Scanner& in) {
        return reply_members(in, kKeys, seen, [&](int k) {
            std::string_view time;
            switch (k) {
                case kBids: return in.reply_levels(book.bids, levels);
                case kAsks: return in.reply_levels(book.asks, levels);
                default:
                    if (!in.plain_string(time)) return false;
                    book.last_update_id = u64_or_zero(time);
                    book.timestamp = i64_or_zero(time);
                    return true;
            }
        });
    };
    std::size_t books = 0;
    const bool read = scan_code_envelope(body, form, [&](Scanner& in) {
        // The count rises before the book is read, so a second element is refused unread and
        // cannot mix its levels into the first.
        if (wrap == BookWrap::InList) return in.array([&] { return books++ == 0 && read_book(in); });
        ++books;
        return read_book(in);
    });
    // An empty list scans well but leaves books at 0, so it is refused here. A missing ts is
    // accepted.
    if (!read || books != 1 || !has_all(seen, {kBids, kAsks})) return std::nullopt;
    return book;
}

bool reply_f64(Scanner& in, double& out) {
    std::string_view text;
    if (!in.number_text(text)) return false;
    // number_text declines exponents, so a text without a point is an integer.
    if (text.find('.') == std::string_view::npos) {
        // The document holds an integer in range as one, and converts it.
        const Result<std::int64_t> signed_value = parse_i64_text(text);
        if (signed_value) {
            out = static_cast<double>(signed_value.value());
            return true;
        }
        // 18446744073709551615 is too large for the signed parse but fits the unsigned one. A
        // negative text that failed above goes on to the double parse.
        if (text.front() != '-') {
            const Result<std::uint64_t> unsigned_value = parse_u64_text(text);
            if (unsigned_value) {
                out = static_cast<double>(unsigned_value.value());
                return true;
            }
        }
    }
    // Reached by fractions and by integers outside both ranges, such as -9223372036854775809.
    const Result<double> value = parse_f64_text(text);
    if (!value) return false;
    out = value.value();
    return true;
}

namespace {

// The candle of a time text and five figure texts, appended; false where it does not read.
bool append_candle(std::string_view time_text, const std::array<std::string_view, 5>& figures, TimeUnit unit,
                   std::vector<Candle>& out) {
    const Result<std::int64_t> time = parse_i64_text(time_text);
    if (!time) return false;
    const Result<Candle> candle = candle_from_texts(time.value(), figures, unit);
    if (!candle) return false;
    out.push_back(candle.value());
    return true;
}

}  // namespace

bool reply_named_candle(Scanner& in, std::vector<Candle>& out, const std::array<std::string_view, 6>& keys,
                        TimeUnit unit) {
    std::array<std::string_view, 6> texts;
    std::array<bool, 6> found{};
    UniqueKeys seen;
    const bool read = in.object([&](std::string_view key) {
        if (!seen.add(key)) return false;
        // The first matching slot takes the text, so the six keys must differ: a name listed twice
        // would leave its second slot unfound and every candle refused.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (key == keys[i]) return found[i] = in.plain_string(texts[i]);
        }
        return in.skip_unique_value();
    });
    if (!read || std::find(found.begin(), found.end(), false) != found.end()) return false;
    return append_candle(texts[0], {texts[1], texts[2], texts[3], texts[4], texts[5]}, unit, out);
}

// Every entry of columns must be below 6, since it indexes the six kept texts directly.
bool reply_text_candle(Scanner& in, std::vector<Candle>& out, TimeUnit unit, const CandleColumns& columns) {
    std::array<std::string_view, 6> texts;
    std::size_t count = 0;
    const bool row = reply_row(in, count, [&](std::size_t i) {
        std::string_view text;
        if (!in.plain_string(text)) return false;
        // Elements after the sixth must still be texts, but are not kept.
        if (i < texts.size()) texts[i] = text;
        return true;
    });
    if (!row || count < texts.size()) return false;
    // With columns {0, 1, 3, 4, 2, 5}, the high comes from element 3, the low from 4 and the close
    // from 2.
    return append_candle(texts[columns[0]],
                         {texts[columns[1]], texts[columns[2]], texts[columns[3]], texts[columns[4]], texts[columns[5]]},
                         unit, out);
}

bool reply_text_candle_within(Scanner& in, std::vector<Candle>& out, TimeUnit unit, const CandleColumns& columns,
                              std::size_t width) {
    std::array<std::string_view, 8> texts;
    // Checked before the scanner moves; it keeps all later indexing inside the array. With width
    // 7, column 6 passes and column 7 is refused.
    if (width > texts.size() || *std::max_element(columns.begin(), columns.end()) >= width) return false;
    std::size_t count = 0;
    const bool row = reply_row(in, count, [&](std::size_t i) {
        std::string_view text;
        if (!in.plain_string(text)) return false;
        if (i < width) texts[i] = text;
        return true;
    });
    // A row shorter than width is refused even if every column wanted was present.
    if (!row || count < width) return false;
    return append_candle(texts[columns[0]],
                         {texts[columns[1]], texts[columns[2]], texts[columns[3]], texts[columns[4]], texts[columns[5]]},
                         unit, out);
}

}  // namespace olvane::kit
