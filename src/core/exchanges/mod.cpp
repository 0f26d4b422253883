/*
 * Turns the text and JSON that venues send into decimals, book levels, balances and symbols, and
 * builds the error texts the connectors share. Strict number reading runs through parse_decimal:
 * the book-level readers hand its error on to their caller, while balances go through
 * parse_optional_decimal, which turns the same error into zero. The book lists, whether raw pairs
 * or JSON, share one loop that differs only in the level parser it is given.
 */
#include "core/exchanges/mod.hpp"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace olvane {

namespace {

// The visual break inside the two "unsupported" sentences; users see the
// texts as written, so the run stays exactly this wide.
constexpr std::string_view kGap = "                  ";  // 18 blanks
// Blanks are hard to count by eye: an edit that collapses the run fails the build here instead of
// changing the texts.
static_assert(kGap.size() == 18);

constexpr std::size_t kSnippetChars = 200;

// Length of the character at `pos`: a well-formed sequence counts once, a
// stray byte counts as one character of its own.
std::size_t char_len(std::string_view s, std::size_t pos) noexcept {
    char32_t cp = 0;
    // A length of 0 means no well-formed sequence starts at `pos`. Counting it as 1 keeps
    // body_snippet moving; with 0 it would stay on the bad byte for the rest of its loop.
    const std::size_t len = decode_utf8_at(s, pos, cp);
    return len == 0 ? 1 : len;
}

// The first 200 characters of `body`, "..." appended when it is longer.
std::string body_snippet(std::string_view body) {
    // `pos` counts bytes and `chars` counts characters, so the cut never splits a well-formed
    // sequence: 200 two-byte characters end at byte 400.
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < kSnippetChars; ++chars) {
        if (pos >= body.size()) return std::string(body);
        pos += char_len(body, pos);
    }
    // A body of exactly 200 characters leaves the loop before the check inside it can see the end;
    // without this test it would get a "..." though nothing was cut.
    if (pos >= body.size()) return std::string(body);
    std::string out(body.substr(0, pos));
    out += "...";
    return out;
}

bool contains_exponent_mark(std::string_view s) noexcept {
    return s.find_first_of("eE") != std::string_view::npos;
}

// Every level through `parse`, in order; the first failure fails the list.
template <class Levels, class Parse>
Result<std::vector<BookLevel>> collect_levels(const Levels& levels, Parse parse) {
    std::vector<BookLevel> out;
    out.reserve(levels.size());
    for (const auto& level : levels) {
        OLV_TRY(BookLevel parsed, parse(level));
        out.push_back(parsed);
    }
    return out;
}

}  // namespace

std::string_view market_phrase(MarketKind market) noexcept {
    switch (market) {
        case MarketKind::Spot: return "the spot market";
        case MarketKind::UsdMFutures: return "USD-margined (linear) futures";
        case MarketKind::CoinMFutures: return "coin-margined (inverse) futures";
        case MarketKind::Margin: return "the margin market";
    }
    // Reached only by a value outside the enumerators above, as each of those returns from its own
    // case.
    return "the spot market";
}

Status ensure_market_routed(std::string_view venue, MarketKind market, std::span<const MarketKind> routed) {
    // An empty `routed` list refuses every market.
    if (std::find(routed.begin(), routed.end(), market) != routed.end()) return {};
    std::string message(venue);
    message += ": ";
    message += market_phrase(market);
    message += " is not routed by this client; the request would reach";
    message += kGap;
    message += "a different market than the one asked for";
    return ExchangeError::unsupported(std::move(message));
}

ExchangeError unsupported_feature(std::string_view venue, std::string_view feature, std::string_view reason) {
    std::string message(venue);
    message += ": ";
    message += feature;
    message += " cannot be expressed on this order path (";
    message += reason;
    message += ");";
    message += kGap;
    message += "sending the order without it would place a different order than requested";
    return ExchangeError::unsupported(std::move(message));
}

ExchangeError map_http_failure(const HttpResponse& response, ExchangeError error) {
    // The kind is tested before the status, so an error of another kind keeps its meaning even on
    // a 4xx or 5xx reply.
    if (error.kind() != ExchangeError::Kind::Deserialization) return error;
    if (response.status < 200 || response.status > 299) {
        // The venue's own error body says more than the decoder's complaint.
        return ExchangeError::venue(std::to_string(response.status), response.body);
    }
    std::string text = error.text();
    text += " (body: ";
    text += body_snippet(response.body);
    text += ')';
    return ExchangeError::deserialization(std::move(text));
}

Result<Decimal> parse_decimal(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    auto plain = Decimal::parse(trimmed);
    if (plain) return plain.value();
    std::string reason = std::move(plain).error().text;
    // The second parser runs only after the plain one failed on text with an exponent mark, such
    // as "1e-7". If it fails too, its reason replaces the first.
    if (contains_exponent_mark(trimmed)) {
        auto scientific = Decimal::parse_scientific(trimmed);
        if (scientific) return scientific.value();
        reason = std::move(scientific).error().text;
    }
    std::string message = "invalid decimal ";
    // Quotes the input as it came, not the trimmed text, so stray white space shows in the
    // message.
    message += quoted(text);
    message += ": ";
    message += reason;
    return ExchangeError::deserialization(std::move(message));
}

// The caller cannot tell a missing amount from a malformed one; where a zero would mislead,
// parse_decimal is the one to call.
Decimal parse_optional_decimal(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || trimmed == "null") return Decimal();
    auto parsed = parse_decimal(trimmed);
    return parsed ? parsed.value() : Decimal();
}

std::string decimal_text(const Decimal& value) { return value.to_plain_string(); }

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Plain char may be signed: a byte such as 0xE9 would then be negative and index before
        // the start of kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // High four bits first, then the low four: "/" is 0x2F and becomes "%2F". "%" is
            // encoded as well, so text passed through twice changes again, to "%252F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<Balance> balance_from_raw(const std::vector<RawBalance>& entries) {
    std::vector<Balance> out;
    out.reserve(entries.size());
    for (const RawBalance& e : entries) {
        out.push_back(Balance{e.asset, parse_optional_decimal(e.free), parse_optional_decimal(e.locked)});
    }
    return out;
}

Result<BookLevel> parse_book_level(const RawBookLevel& level) {
    OLV_TRY(Decimal price, parse_decimal(level.first));
    OLV_TRY(Decimal quantity, parse_decimal(level.second));
    return BookLevel{price, quantity};
}

Result<std::vector<BookLevel>> collect_book_levels(const std::vector<RawBookLevel>& levels) {
    return collect_levels(levels, parse_book_level);
}

Result<BookLevel> parse_checked_book_level(const nlohmann::json& level) {
    if (!level.is_array()) return ExchangeError::deserialization("depth level not an array");
    // The emptiness test must come before level[0], since indexing past the end of a const JSON
    // array is undefined. A numeric price, as in [100.5, "2"], ends here too.
    if (level.empty() || !level[0].is_string()) return ExchangeError::deserialization("depth price missing");
    OLV_TRY(Decimal price, parse_decimal(level[0].get_ref<const std::string&>()));
    if (level.size() < 2 || !level[1].is_string()) return ExchangeError::deserialization("depth quantity missing");
    OLV_TRY(Decimal quantity, parse_decimal(level[1].get_ref<const std::string&>()));
    return BookLevel{price, quantity};
}

Result<std::vector<BookLevel>> collect_checked_book_levels(const nlohmann::json& levels) {
    // Without this check a JSON null would iterate as nothing and pass for an empty book.
    if (!levels.is_array()) return ExchangeError::deserialization("depth levels not an array");
    return collect_levels(levels, parse_checked_book_level);
}

Result<std::vector<BookLevel>> collect_checked_book_levels(const std::vector<nlohmann::json>& levels) {
    return collect_levels(levels, parse_checked_book_level);
}

Result<Symbol> split_venue_symbol(std::string_view id) {
    const std::size_t sep = id.find_first_of("-/");
    // Only the first separator splits: "BTC-USDT-SWAP" gives the quote "USDT-SWAP", while "BTC-"
    // and "-USDT" are refused.
    if (sep == std::string_view::npos || sep == 0 || sep + 1 == id.size()) {
        return ExchangeError::invalid_symbol(std::string(id));
    }
    return Symbol(id.substr(0, sep), id.substr(sep + 1));
}

Symbol lookup_venue_symbol(const VenueSymbolMap& map, std::string_view id) {
    // The lookup is byte-exact, so an id in another letter case than the stored key counts as a
    // miss.
    const auto it = map.find(std::string(id));
    if (it != map.end()) return it->second;
    return Symbol(id, "");
}

bool subscription_listed(const std::vector<SubscriptionEntry>& entries, std::string_view topic, std::uint8_t kind) {
    // Topic and kind must both match: the same topic under another kind is a separate
    // subscription.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const SubscriptionEntry& e) { return e.kind == kind && e.topic == topic; });
}

std::optional<Position> take_position_for(std::vector<Position> positions, const Symbol& market) {
    for (Position& p : positions) {
        // The list is taken by value so that the match can be moved out of it. When two entries
        // share the market, the later one is dropped with the rest.
        if (p.symbol.base == market.base && p.symbol.quote == market.quote) return std::move(p);
    }
    return std::nullopt;
}

std::vector<Order> order_option_to_list(std::optional<Order> order) {
    std::vector<Order> out;
    if (order) out.push_back(std::move(*order));
    return out;
}

}  // namespace olvane
