/*
 * Picks the host row for a market, refuses markets and order features a venue's path cannot
 * express, builds client order ids, and checks OCO figures and side words. Nothing here keeps
 * state or sends anything: a refusal comes back as an error value or an empty optional, for the
 * caller to act on before it sends. The ensure_market_routed overloads all end in the MarketSet
 * one, which alone writes the refusal text.
 */
#include "core/exchanges/kit/venue.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace olvane::kit {

namespace {

// The visual break inside the "unsupported" sentences; users see the texts as
// written, so the run stays exactly this wide.
constexpr std::string_view kGap = "                  ";  // 18 blanks
// Blanks are hard to count by eye, so an edit that changes the run stops the build instead of
// altering user-visible texts.
static_assert(kGap.size() == 18);

}  // namespace

// A row matching both market and testnet wins; next comes the first row with the same testnet
// flag, then the table's first row, so row order matters. `rows` must not be empty, and the
// returned reference points into it.
const HostRow& hosts_for(std::span<const HostRow> rows, MarketKind market, bool testnet) {
    const HostRow* first = nullptr;
    for (const HostRow& row : rows) {
        if (row.testnet != testnet) continue;
        if (row.market == market) return row;
        if (first == nullptr) first = &row;
    }
    return first != nullptr ? *first : rows.front();
}

std::string_view market_phrase(MarketKind market) noexcept {
    switch (market) {
        case MarketKind::Spot: return "the spot market";
        case MarketKind::UsdMFutures: return "USD-margined (linear) futures";
        case MarketKind::CoinMFutures: return "coin-margined (inverse) futures";
        case MarketKind::Margin: return "the margin market";
    }
    return "the spot market";
}

Status ensure_market_routed(std::string_view venue, MarketKind market, std::span<const MarketKind> routed) {
    const bool listed = std::find(routed.begin(), routed.end(), market) != routed.end();
    // One member is enough: for Margin against {Spot, Margin} the set {Margin} gives the same
    // answer as the full list.
    return ensure_market_routed(venue, market, listed ? MarketSet{market} : MarketSet{});
}

Status ensure_market_routed(std::string_view venue, MarketKind market, std::initializer_list<MarketKind> routed) {
    return ensure_market_routed(venue, market, MarketSet(routed));
}

Status ensure_market_routed(std::string_view venue, MarketKind market, MarketSet routed) {
    if (routed.contains(market)) return {};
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

ExchangeError trigger_refusal(std::string_view venue) {
    std::string message(venue);
    message += ": trigger (stop) orders are not implemented on this path;";
    message += kGap;
    message += "sending one without its trigger price would execute immediately";
    message += kGap;
    message += "instead of resting";
    return ExchangeError::unsupported(std::move(message));
}

// With prefix "ab", a dash and number 42 the id is "ab-42", five characters; a max_length of 4
// gives none. An id is never cut to fit, since shortened numbers could collide.
std::optional<std::string> ClientIdForm::id(std::uint64_t number) const {
    const auto fits = [this](char c) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        switch (alphabet) {
            case Alphabet::Digits: return digit;
            case Alphabet::LettersAndDigits: return digit || letter;
            case Alphabet::Text: return digit || letter || c == '-' || c == '_';
        }
        return false;
    };
    std::string text(prefix);
    if (dash) text += '-';
    // Checked before the number is appended, as digits fit every alphabet. The dash is checked
    // too, so only Text accepts it.
    for (const char c : text)
        if (!fits(c)) return std::nullopt;
    // Applies behind a prefix as well: "7" with 0 is refused although "70" is all digits.
    if (alphabet == Alphabet::Digits && number == 0) return std::nullopt;
    text += std::to_string(number);
    if (text.size() > max_length) return std::nullopt;
    return text;
}

// The first failed check decides the error. An absent stop limit price passes, and the prices are
// not compared with each other, as no side is given.
Status validate_oco(const Decimal& quantity, const Decimal& price, const Decimal& stop_price,
                    const std::optional<Decimal>& stop_limit_price) {
    if (!quantity.is_positive()) return ExchangeError::invalid_order("quantity must be positive");
    if (!price.is_positive() || !stop_price.is_positive())
        return ExchangeError::invalid_order("OCO prices must be positive");
    if (stop_limit_price && !stop_limit_price->is_positive())
        return ExchangeError::invalid_order("stop limit price must be positive");
    return {};
}

// Matching is exact, case included; any other word fails rather than defaulting to a side.
Result<Side> SideWords::read(std::string_view word) const {
    if (word == buy) return Side::Buy;
    if (word == sell) return Side::Sell;
    return ExchangeError::deserialization("unknown side " + quoted(word));
}

}  // namespace olvane::kit
