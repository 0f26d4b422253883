// Records, error texts, order checks, clock, secrets, log sink, HTTP request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "core/text.hpp"
#include "core/log.hpp"
#include "core/records.hpp"
#include "core/secret.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"
#include "model_helpers.hpp"

namespace olvane {
namespace {

using olvane::testing::dec;
using namespace std::chrono_literals;

// ---------- Symbol ----------

TEST(Symbol, UpperCasesOnlyAsciiLetters) {
    // The expected display text joins base and quote with a slash, so one comparison checks both
    // halves.
    struct Case { const char* base; const char* quote; const char* display; };
    const Case cases[] = {
        {"btc", "usdt", "BTC/USDT"},
        {"Btc-x", "\xC3\xBC" "1", "BTC-X/\xC3\xBC" "1"},  // ü stays, dash stays
        {"", "", "/"},
        {" eth ", "a_b.c", " ETH /A_B.C"},               // nothing trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Symbol(c.base, c.quote).to_string(), c.display) << c.base << "|" << c.quote;
    }
}

// Since the constructor upper-cases, symbols typed in different case are equal and must hash
// alike. Equality compares base and quote separately; comparing the joined letters would confuse
// pairs that split at another place.
TEST(Symbol, EqualityAndHashCoverBothTexts) {
    const Symbol a("btc", "usdt");
    EXPECT_EQ(a, Symbol("BTC", "USDT"));
    EXPECT_FALSE(a == Symbol("BTCU", "SDT"));  // same concatenation, different split
    // The set looks up by hash and then by equality, so finding a freshly built BTC/USDT needs
    // both to agree. The second lookup shares the base and differs in the quote alone.
    std::unordered_set<Symbol> set{a, Symbol("ETH", "USDT")};
    EXPECT_EQ(set.count(Symbol("BTC", "USDT")), 1u);
    EXPECT_EQ(set.count(Symbol("BTC", "USDC")), 0u);
}

TEST(Records, VariantNames) {
    EXPECT_EQ(variant_name(Side::Sell), "Sell");
    EXPECT_EQ(variant_name(OrderType::StopLimit), "StopLimit");
    EXPECT_EQ(variant_name(OrderStatus::PartiallyFilled), "PartiallyFilled");
    EXPECT_EQ(variant_name(TimeInForce::Fok), "Fok");
    EXPECT_EQ(variant_name(SelfTradePrevention::ExpireBoth), "ExpireBoth");
    EXPECT_EQ(variant_name(MarketKind::UsdMFutures), "UsdMFutures");
    EXPECT_EQ(variant_name(MarginMode::Isolated), "Isolated");
    EXPECT_EQ(variant_name(PositionMode::OneWay), "OneWay");
    EXPECT_EQ(variant_name(PositionSide::Short), "Short");
}

// ---------- diagnostic renderings ----------

TEST(DebugString, RecordsShowTypeAndFieldsInDeclaredOrder) {
    // Decimals are written with the scale they were given: 1 stays 1, and 0.50 below keeps its
    // last zero.
    EXPECT_EQ(debug_string(Balance{"BTC", dec("1"), dec("0")}), "Balance { asset: \"BTC\", free: 1, locked: 0 }");
    // Texts go through the escaper, so a hostile asset name cannot fake fields.
    EXPECT_EQ(debug_string(Balance{"X\", free: 9\n", dec("0.50"), dec("0")}),
              "Balance { asset: \"X\\\", free: 9\\n\", free: 0.50, locked: 0 }");
    EXPECT_EQ(debug_string(Symbol("btc", "usdt")), "Symbol { base: \"BTC\", quote: \"USDT\" }");

    // Fields left unset show their defaults in the expected text: side Buy, type Market, and None
    // for the absent client id, price and stop price. A changed default in the record would fail
    // here too.
    Order o;
    o.id = "paper-1";
    o.symbol = Symbol("BTC", "USDT");
    o.status = OrderStatus::Filled;
    o.quantity = dec("2");
    o.filled_quantity = dec("2");
    o.average_price = dec("100.1");
    EXPECT_EQ(debug_string(o),
              "Order { id: \"paper-1\", client_order_id: None, symbol: Symbol { base: \"BTC\", quote: \"USDT\" }, "
              "side: Buy, order_type: Market, status: Filled, quantity: 2, filled_quantity: 2, price: None, "
              "average_price: Some(100.1), stop_price: None }");

    // Candle figures are doubles, unlike the decimals above, and whole values print without a
    // decimal point. The candle can be read only after create has accepted the fields, hence the
    // ASSERT before value().
    auto candle = Candle::create({.open = 1, .high = 2.5, .low = 0.5, .close = 2, .volume = 0, .timestamp = 60000});
    ASSERT_TRUE(candle.ok());
    EXPECT_EQ(debug_string(candle.value()),
              "Candle { open: 1, high: 2.5, low: 0.5, close: 2, volume: 0, timestamp: 60000 }");
}

TEST(DebugString, EventsNameTheirVariant) {
    EXPECT_EQ(debug_string(Event{Disconnected{}}), "Disconnected");
    EXPECT_EQ(debug_string(Event{Reconnected{}}), "Reconnected");

    // A variant that carries a record prints its own name around the record's type name, so both
    // appear. The timestamp is never set and reads as 0.
    OrderBookSnapshot book;
    book.symbol = Symbol("BTC", "USDT");
    book.last_update_id = 7;
    book.bids = {{dec("100"), dec("1.5")}};
    EXPECT_EQ(debug_string(Event{book}),
              "BookSnapshot(OrderBookSnapshot { symbol: Symbol { base: \"BTC\", quote: \"USDT\" }, "
              "last_update_id: 7, bids: [BookLevel { price: 100, quantity: 1.5 }], asks: [], timestamp: 0 })");

    // The levels of a book, however many and whatever their figures, read as
    // each level's own rendering: one-word mantissas at every digit count and
    // scale, zero at a scale, negatives, and mantissas wider than a word.
    std::vector<Decimal> figures;
    std::uint64_t power = 1;
    // Each round adds four mantissas around a power of ten. With power at 1000 they are 1000, 999,
    // 3007 and the largest 64-bit value, so the number of digits changes between neighbours. In
    // the last round power * 3 + 7 passes 2^64 and wraps, which is defined for unsigned values and
    // still gives a usable mantissa.
    for (int digits = 1; digits <= 20; ++digits) {
        for (std::uint64_t m : {power, power - 1, power * 3 + 7, std::numeric_limits<std::uint64_t>::max()}) {
            for (std::uint32_t scale : {0u, 1u, 2u, 5u, 19u, 20u, 28u}) {
                for (bool negative : {false, true}) {
                    // from_parts takes the mantissa as three 32-bit words, lowest first, so the
                    // 64-bit value is split in two and the top word is zero. The result is
                    // optional; dereferencing it relies on the scale staying within 28.
                    figures.push_back(*Decimal::from_parts(static_cast<std::uint32_t>(m),
                                                           static_cast<std::uint32_t>(m >> 32), 0, negative, scale));
                }
            }
        }
        // 10^19 still fits in 64 bits and 10^20 does not, so the multiplication is skipped in the
        // last round.
        if (digits < 20) power *= 10;
    }
    // Adds what the loops above cannot reach: the words 1, 0, 1 make 2^64 + 1, just past one word,
    // and three full words make 2^96 - 1, the largest mantissa. Zero is given a negative sign
    // here.
    for (std::uint32_t scale : {0u, 3u, 28u}) {
        figures.push_back(*Decimal::from_parts(0, 0, 0, true, scale));
        figures.push_back(*Decimal::from_parts(1, 0, 1, false, scale));
        figures.push_back(*Decimal::from_parts(~0u, ~0u, ~0u, true, scale));
    }
    // Builds the expected list from single levels, each rendered alone. The rendering of a whole
    // book is thus compared with the one-level rendering, and the two must be changed together.
    const auto each_level = [](const std::vector<BookLevel>& levels) {
        std::string text = "[";
        for (std::size_t i = 0; i < levels.size(); ++i) text += (i ? ", " : "") + debug_string(levels[i]);
        return text + "]";
    };
    // Walks through all 1129 figures, 20 * 4 * 7 * 2 from the first loops and 9 from the last.
    // Each is the bid price once.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        // The quantity index moves in steps of 7: figure 0 is paired with 3, figure 1 with 10. As
        // 7 does not divide 1129, each figure also serves as the quantity exactly once, beside a
        // price of mostly different shape.
        book.bids.assign(1, BookLevel{figures[i], figures[(i * 7 + 3) % figures.size()]});
        book.asks.clear();
        // The ask side cycles through zero to four levels, which covers the empty list, a single
        // level without a separator, and several levels joined by commas.
        for (std::size_t k = 0; k < i % 5; ++k)
            book.asks.push_back(BookLevel{figures[(i + k) % figures.size()], dec("2")});
        EXPECT_EQ(debug_string(Event{book}),
                  "BookSnapshot(OrderBookSnapshot { symbol: Symbol { base: \"BTC\", quote: \"USDT\" }, "
                  "last_update_id: 7, bids: " + each_level(book.bids) + ", asks: " + each_level(book.asks) +
                      ", timestamp: 0 })")
            << figures[i].to_string();
    }
    // The 5 sits in the 28th decimal place, so 27 zeros must be filled in after the point. The
    // second figure was built with a minus sign, but zero is written without one while keeping its
    // two decimals.
    EXPECT_EQ(debug_string(BookLevel{*Decimal::from_parts(5, 0, 0, true, 28), *Decimal::from_parts(0, 0, 0, true, 2)}),
              "BookLevel { price: -0.0000000000000000000000000005, quantity: 0.00 }");

    // Three names are nested here: the event's variant, the derivatives variant and the record
    // type. The derivatives variant is called Funding while its record is FundingRate, so neither
    // name can be derived from the other.
    const Event funding{DerivativesEvent{FundingRate{Symbol("BTC", "USDT"), dec("0.0001"), dec("100"), 5}}};
    EXPECT_EQ(debug_string(funding),
              "Derivatives(Funding(FundingRate { symbol: Symbol { base: \"BTC\", quote: \"USDT\" }, "
              "rate: 0.0001, mark_price: 100, timestamp: 5 }))");
    const Event liquidation{DerivativesEvent{Liquidation{Symbol("A", "B"), Side::Sell, dec("2"), dec("3"), 4}}};
    EXPECT_EQ(debug_string(liquidation),
              "Derivatives(Liquidation(Liquidation { symbol: Symbol { base: \"A\", quote: \"B\" }, side: Sell, "
              "price: 2, quantity: 3, timestamp: 4 }))");
    const Event mark{DerivativesEvent{MarkIndex{Symbol("A", "B"), dec("1.5"), dec("1.25"), 6}}};
    EXPECT_EQ(debug_string(mark),
              "Derivatives(MarkIndex(MarkIndex { symbol: Symbol { base: \"A\", quote: \"B\" }, mark_price: 1.5, "
              "index_price: 1.25, timestamp: 6 }))");
    EXPECT_EQ(debug_string(Event{BalanceUpdate{{Balance{"USDT", dec("3"), dec("1")}}}}),
              "BalanceUpdate([Balance { asset: \"USDT\", free: 3, locked: 1 }])");
    EXPECT_EQ(debug_string(Event{Subscribed{"trade"}}), "Subscribed { channel: \"trade\" }");
    // The first id is 2^64 - 1 and must be written as an unsigned number, while the timestamp of
    // -1 is signed. The ids are deliberately out of order, since rendering does not check them.
    BookDelta delta;
    delta.symbol = Symbol("ETH", "BTC");
    delta.first_update_id = 18446744073709551615u;
    delta.final_update_id = 3;
    // The second bid has quantity 0 and is still printed. Rendering shows the levels as they are
    // and drops none.
    delta.bids = {{dec("0.05"), dec("79228162514264.337593543950335")}, {dec("0.04"), dec("0")}};
    delta.asks = {{dec("-1.10"), dec("2")}};
    delta.timestamp = -1;
    EXPECT_EQ(debug_string(Event{delta}),
              "BookDelta(BookDelta { symbol: Symbol { base: \"ETH\", quote: \"BTC\" }, "
              "first_update_id: 18446744073709551615, final_update_id: 3, "
              "bids: [BookLevel { price: 0.05, quantity: 79228162514264.337593543950335 }, "
              "BookLevel { price: 0.04, quantity: 0 }], asks: [BookLevel { price: -1.10, quantity: 2 }], "
              "timestamp: -1 })");
    EXPECT_EQ(debug_string(Event{TradePrint{Symbol("A", "B"), dec("1"), dec("2"), Side::Sell, 3}}),
              "Trade(TradePrint { symbol: Symbol { base: \"A\", quote: \"B\" }, price: 1, quantity: 2, "
              "aggressor: Sell, timestamp: 3 })");
}

// A book event's text is its variant's name around the book's own field by
// field rendering, whichever way it is written: plain and escaped symbols,
// empty and full sides, short and wide figures, extreme ids and times.
TEST(DebugString, BookEventsReadAsTheirBooksRenderedFieldByField) {
    // The texts cover characters that need escaping (quote, backslash, tab), a non-ASCII letter,
    // empty names, and a name of 401 characters that would overrun a small fixed buffer.
    const std::vector<Symbol> symbols{Symbol("BTC", "USDT"), Symbol("", ""), Symbol("A\"B", "C\\D"),
                                      Symbol("\xc3\xa9T", "H\tX"), Symbol(std::string(401, 'X'), "Q")};
    // Figures of every count of digits to ten, at every scale to nine, with
    // zeros inside and in front, of both signs.
    std::vector<BookLevel> every_shape;
    for (const std::string digits : {"9182736450", "1000200030", "0000000001"}) {
        for (std::size_t n = 1; n <= digits.size(); ++n) {
            for (std::size_t scale = 0; scale <= 9; ++scale) {
                std::string run = digits.substr(0, n);
                // A run of digits no longer than its scale gets zeros in front so that one digit
                // stands before the point. The run "9" at scale 2 becomes "009" and then "0.09";
                // "918" at scale 2 needs none and becomes "9.18".
                if (run.size() <= scale) run.insert(0, scale + 1 - run.size(), '0');
                std::string figure = scale == 0 ? run : run.substr(0, run.size() - scale) + "." + run.substr(run.size() - scale);
                // Each figure is used twice, once with a minus on the price, giving 3 * 10 * 10 *
                // 2 = 600 levels.
                every_shape.push_back({dec(figure), dec(figure)});
                every_shape.push_back({dec("-" + figure), dec(figure)});
            }
        }
    }
    const std::vector<std::vector<BookLevel>> sides{
        {},
        {{dec("43000.1"), dec("0.5")}, {dec("-0.00"), dec("7")}},
        {{dec("1"), dec("79228162514264.337593543950335")}},
        {{dec("99999999999999999999"), dec("1")}, {dec("2.5"), dec("3")}},
        every_shape};
    // A list's levels as each is rendered alone, its figures as the decimal writes them.
    std::string listed = "[";
    for (std::size_t i = 0; i < every_shape.size(); ++i) listed += (i == 0 ? "" : ", ") + debug_string(every_shape[i]);
    listed += "]";
    const BookDelta shapes{Symbol("BTC", "USDT"), 1, 2, every_shape, {}, 3};
    // Searches for the list with its neighbouring field names, so an entry missing or added at
    // either end of the bids would also fail, not just a wrong figure.
    EXPECT_NE(debug_string(Event{shapes}).find(", bids: " + listed + ", asks: [], "), std::string::npos)
        << debug_string(Event{shapes});
    // Runs 5 * 5 * 5 = 125 combinations of symbol, bid side and ask side. Both book events are
    // compared with the rendering of the bare record wrapped in the variant name, so the two ways
    // of writing a book cannot drift apart.
    for (const Symbol& symbol : symbols) {
        for (std::size_t b = 0; b < sides.size(); ++b) {
            for (std::size_t a = 0; a < sides.size(); ++a) {
                // The loop indexes also vary the numbers: the first id is 0 or 2^64 - 1, and the
                // second bid side brings the smallest 64-bit time, whose magnitude has no positive
                // counterpart in the same type.
                BookDelta delta{symbol, b == 0 ? 0 : 18446744073709551615u, a, sides[b], sides[a],
                                b == 1 ? std::numeric_limits<std::int64_t>::min() : 1700000000000};
                EXPECT_EQ(debug_string(Event{delta}), "BookDelta(" + debug_string(delta) + ")") << b << " " << a;
                // Snapshot times run from 0 down to -4 here, so the sign is exercised along with
                // ids from 0 to 4000.
                OrderBookSnapshot book{symbol, a * 1000, sides[b], sides[a], -static_cast<std::int64_t>(a)};
                EXPECT_EQ(debug_string(Event{book}), "BookSnapshot(" + debug_string(book) + ")") << b << " " << a;
            }
        }
    }
}

// ---------- Candle ----------

TEST(Candle, ChecksRunInOrderAndFirstFailureWins) {
    // The rules run in this order: finite prices, finite volume, volume not negative, high against
    // low, high against open and close, low against open and close. Later rules may rely on
    // earlier ones, since a comparison with NaN is false and would prove nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        CandleFields f;
        const char* error;  // nullptr: valid
    };
    // Figures are open, high, low, close, volume and time. Rows named "beats" break two rules to
    // fix which one is reported: {1, 0, 2, 1, -0.5, 0} has low above high as well, yet the volume
    // error must come out. Negative zero passes because -0.0 < 0 is false.
    const Case cases[] = {
        {"nan open beats negative volume", {nan, 2, 1, 1.5, -1, 0}, "open, high, low, close must all be finite"},
        {"infinite low", {1, 2, -inf, 1.5, 1, 0}, "open, high, low, close must all be finite"},
        {"infinite close", {1, 2, 1, inf, 1, 0}, "open, high, low, close must all be finite"},
        {"infinite volume", {1, 2, 1, 1.5, inf, 0}, "volume must be finite"},
        {"nan volume", {1, 2, 1, 1.5, nan, 0}, "volume must be finite"},
        {"negative volume beats low above high", {1, 0, 2, 1, -0.5, 0}, "volume must be non-negative"},
        {"low above high beats open above high", {5, 2, 3, 2.5, 1, 0}, "high must be >= low"},
        {"open above high", {3, 2, 1, 1.5, 1, 0}, "high must be >= open and >= close"},
        {"close above high", {1.5, 2, 1, 2.5, 1, 0}, "high must be >= open and >= close"},
        {"open below low", {0.5, 2, 1, 1.5, 1, 0}, "low must be <= open and <= close"},
        {"close below low", {1.5, 2, 1, 0.9, 1, 0}, "low must be <= open and <= close"},
        {"negative zero volume passes", {1, 2, 1, 1.5, -0.0, 0}, nullptr},
        {"flat candle passes", {7, 7, 7, 7, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        auto r = Candle::create(c.f);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok()) << c.what;
            continue;
        }
        // error() is read only once the result is known to have failed, so this check has to stop
        // the test instead of letting it run on.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().kind, MarketDataError::Kind::InvalidCandle) << c.what;
        EXPECT_EQ(r.error().to_string(), std::string("invalid candle: ") + c.error) << c.what;
    }
}

TEST(Candle, KeepsTheValuesUnchanged) {
    // Neither a negative low nor a negative time breaks a rule. The decimals are exact in binary,
    // so the doubles can be compared for equality without a tolerance.
    auto r = Candle::create({.open = 1.25, .high = 3, .low = -1, .close = 2, .volume = 10.5, .timestamp = -7});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->open(), 1.25);
    EXPECT_EQ(r->high(), 3);
    EXPECT_EQ(r->low(), -1);
    EXPECT_EQ(r->close(), 2);
    EXPECT_EQ(r->volume(), 10.5);
    EXPECT_EQ(r->timestamp(), -7);
}

TEST(MarketDataError, DisplayTexts) {
    using K = MarketDataError::Kind;
    // Some kinds carry a detail that is appended after a colon, others have a fixed text. Kinds
    // with a fixed text are given an empty detail here.
    const std::pair<MarketDataError, const char*> cases[] = {
        {{K::PeriodZero, ""}, "period must be greater than zero"},
        {{K::InvalidPeriod, "x"}, "invalid period: x"},
        {{K::NonFiniteInput, ""}, "input value must be finite (got NaN or infinity)"},
        {{K::InvalidCandle, "x"}, "invalid candle: x"},
        {{K::InvalidTick, "x"}, "invalid tick: x"},
        {{K::MultiplierZero, ""}, "multiplier must be greater than zero"},
        {{K::InvalidOrderBook, "x"}, "invalid order book: x"},
        {{K::InvalidTrade, "x"}, "invalid trade: x"},
        {{K::InvalidDerivativesTick, "x"}, "invalid derivatives tick: x"},
        {{K::InvalidCrossSection, "x"}, "invalid cross-section: x"},
        {{K::InvalidParameter, "x"}, "invalid parameter: x"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(e.to_string(), text);
}

// ---------- mid price ----------

OrderBookSnapshot book(std::vector<const char*> bids, std::vector<const char*> asks) {
    // Builds a snapshot from price texts, in the order given and without sorting. Each level has
    // quantity 1, since the mid price tests look at prices only.
    OrderBookSnapshot s;
    s.symbol = Symbol("BTC", "USDT");
    for (const char* p : bids) s.bids.push_back({dec(p), dec("1")});
    for (const char* p : asks) s.asks.push_back({dec(p), dec("1")});
    return s;
}

TEST(OrderBookSnapshot, MidPrice) {
    // (100 + 101) / 2 needs one more decimal than its inputs have. With either side empty there is
    // no mid price, and the result is nullopt, not zero or the remaining side.
    EXPECT_EQ(book({"100"}, {"101"}).mid_price(), dec("100.5"));
    // The first level is taken as the best one, whatever the others say.
    EXPECT_EQ(book({"99", "100"}, {"103", "101"}).mid_price(), dec("101"));
    EXPECT_EQ(book({"100"}, {}).mid_price(), std::nullopt);
    EXPECT_EQ(book({}, {"101"}).mid_price(), std::nullopt);
    EXPECT_EQ(book({}, {}).mid_price(), std::nullopt);
}

TEST(OrderBookSnapshot, MidPriceIsNoneWhenTheSumLeavesTheRange) {
    const char* max = "79228162514264337593543950335";  // 2^96 - 1
    // The average of two maximum prices would itself fit, but the sum is formed first and exceeds
    // 2^96 - 1, so the result is nullopt instead of a wrapped number.
    EXPECT_EQ(book({max}, {max}).mid_price(), std::nullopt);
    // One side at the maximum, the other negative: the sum fits.
    EXPECT_EQ(book({max}, {"-1"}).mid_price(), dec("39614081257132168796771975167"));
}

// ---------- ExchangeError ----------

TEST(ExchangeError, DisplayTexts) {
    using E = ExchangeError;
    // Details are shown unchanged: blanks around the deserialization text survive, and an empty
    // venue message still leaves the colon and its space. A rate limit without a delay has no part
    // in parentheses.
    const std::pair<E, const char*> cases[] = {
        {E::unsupported_exchange("foo"), "unsupported exchange: foo"},
        {E::invalid_symbol("x"), "invalid symbol: x"},
        {E::invalid_credentials("signed endpoint requires credentials"),
         "invalid credentials: signed endpoint requires credentials"},
        {E::invalid_order("quantity must be positive"), "invalid order: quantity must be positive"},
        {E::filter_violation("LOT_SIZE"), "order violates exchange filter: LOT_SIZE"},
        {E::authentication_failed("bad key"), "authentication failed: bad key"},
        {E::insufficient_balance(), "insufficient balance"},
        {E::rate_limited(std::nullopt), "rate limited"},
        {E::order_rejected("post_only", "post-only order would take liquidity"),
         "order rejected by exchange (code post_only): post-only order would take liquidity"},
        {E::venue("404", ""), "exchange error (code 404): "},
        {E::not_found("no paper order paper-9"), "not found: no paper order paper-9"},
        {E::timeout(), "request timed out"},
        {E::not_connected(), "not connected"},
        {E::network("connection refused"), "network error: connection refused"},
        {E::deserialization("  raw {text}  "), "deserialization error:   raw {text}  "},
    };
    int index = 0;
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(e.to_string(), text);
        EXPECT_EQ(static_cast<int>(e.kind()), index++) << text;  // one case per kind, in kind order
    }
}

TEST(ExchangeError, DisplayTextShowsExcerptsOfLongTextsAndCodes) {
    const std::string page(100'000, 'p');
    // The marker counts towards the limit, so a cut text has kExcerptChars characters in total and
    // not the limit plus the marker. The expected text is built from the constants and follows
    // them if they change.
    const std::string cut = std::string(kExcerptChars - kCutMarker.size(), 'p') + std::string(kCutMarker);
    EXPECT_EQ(ExchangeError::venue("503", page).to_string(), "exchange error (code 503): " + cut);
    // The code is cut by the same rule as the message, so a venue that returns a whole page as its
    // code cannot flood the text either.
    EXPECT_EQ(ExchangeError::order_rejected(page, "m").to_string(), "order rejected by exchange (code " + cut + "): m");
    EXPECT_EQ(ExchangeError::deserialization(page).to_string(), "deserialization error: " + cut);
    // The error itself keeps what it was given.
    EXPECT_EQ(ExchangeError::network(page).text(), page);
    // with_texts keeps the kind and the delay.
    const ExchangeError limited = ExchangeError::rate_limited(std::chrono::seconds(3));
    EXPECT_EQ(limited.with_texts("", ""), limited);
    // The two calls take their arguments in opposite order: with_texts has the message first and
    // the code second, venue the code first. Swapping them would still compile, as both are texts.
    EXPECT_EQ(ExchangeError::venue("c", "m").with_texts("n", "d"), ExchangeError::venue("d", "n"));
}

TEST(ExchangeError, RateLimitedRoundsTheDelayToTenthsTiesToEven) {
    // A tie exists only if the double holds the half exactly, as for 0.25, 0.75 and 2.25. A delay
    // such as 0.05 s has no exact double and goes to whichever side its nearest double lies on, so
    // these rows depend on rounding the double and not the whole nanoseconds.
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {2s, "2.0"},
        {1500ms, "1.5"},
        {250ms, "0.2"},   // 0.25 is exact: the tie goes to the even digit
        {750ms, "0.8"},   // exact tie, odd digit rounds up
        {2250ms, "2.2"},  // exact tie
        {50ms, "0.1"},    // the double 0.05 lies above the tie
        {350ms, "0.3"},   // the double 0.35 lies below the tie
        {650ms, "0.7"},   // the double 0.65 lies above the tie
        {0ns, "0.0"},
        {1ns, "0.0"},
        {99999999ns, "0.1"},
        {59950ms, "60.0"},  // carries into the units
        {std::chrono::nanoseconds(3600'000'000'000), "3600.0"},
    };
    for (const auto& [delay, number] : cases) {
        EXPECT_EQ(ExchangeError::rate_limited(delay).to_string(),
                  std::string("rate limited (retry after ") + number + "s)")
            << delay.count() << " ns";
    }
    // The stored delay is a duration in nanoseconds and is separate from the rounded text, so
    // callers should wait by this value and not parse the message.
    EXPECT_EQ(ExchangeError::rate_limited(2s).retry_after(), std::chrono::nanoseconds(2s));
}

TEST(ExchangeError, UnsupportedIsVenueWithTheUnsupportedCode) {
    // Unsupported has no kind of its own. is_unsupported has to look at the code, because an
    // ordinary venue error such as 400 has the same kind and must not match.
    const auto e = ExchangeError::unsupported("paper exchange has no depth feed; pair it with a live or replay feed");
    EXPECT_EQ(e.kind(), ExchangeError::Kind::Venue);
    EXPECT_EQ(e.code(), "unsupported");
    EXPECT_TRUE(e.is_unsupported());
    EXPECT_FALSE(ExchangeError::venue("400", "bad").is_unsupported());
    EXPECT_EQ(e.to_string(),
              "exchange error (code unsupported): paper exchange has no depth feed; pair it with a live or replay feed");
}

TEST(ExchangeError, KindNames) {
    EXPECT_EQ(kind_name(ExchangeError::Kind::UnsupportedExchange), "UnsupportedExchange");
    EXPECT_EQ(kind_name(ExchangeError::Kind::RateLimited), "RateLimited");
    EXPECT_EQ(kind_name(ExchangeError::Kind::Venue), "Venue");
    EXPECT_EQ(kind_name(ExchangeError::Kind::Deserialization), "Deserialization");
}

// ---------- OrderRequest::validate ----------

TEST(OrderRequestValidate, ChecksInOrderAndReportsTheFirstFailure) {
    // Optional price and stop separate "not given" from "given as zero", which lead to different
    // messages. post_only comes last with a default, so rows that do not need it can leave it out.
    struct Case {
        const char* what;
        OrderType type;
        const char* qty;
        std::optional<const char*> price;
        std::optional<const char*> stop;
        const char* error;  // nullptr: passes
        bool post_only = false;
    };
    // Quantity is checked first, then price, then stop price. For a stop-limit order with price 0
    // and stop 0 the price message is expected, since the price check comes before the stop check.
    // A market order ignores its price, so even -1 passes there.
    const Case cases[] = {
        {"zero quantity beats missing price", OrderType::Limit, "0", std::nullopt, std::nullopt,
         "quantity must be positive"},
        {"negative quantity", OrderType::Market, "-1", std::nullopt, std::nullopt, "quantity must be positive"},
        {"limit without price", OrderType::Limit, "1", std::nullopt, std::nullopt, "limit order requires a price"},
        {"limit at zero", OrderType::Limit, "1", "0", std::nullopt, "price must be positive"},
        {"limit below zero", OrderType::Limit, "1", "-3", std::nullopt, "price must be positive"},
        {"stop-limit without price beats missing stop", OrderType::StopLimit, "1", std::nullopt, std::nullopt,
         "limit order requires a price"},
        {"stop-limit without stop", OrderType::StopLimit, "1", "5", std::nullopt,
         "stop order requires a stop price"},
        {"stop-market without stop", OrderType::StopMarket, "1", std::nullopt, std::nullopt,
         "stop order requires a stop price"},
        {"stop-market with negative stop", OrderType::StopMarket, "1", std::nullopt, "-5",
         "stop price must be positive"},
        {"stop-limit with zero stop", OrderType::StopLimit, "1", "5", "0", "stop price must be positive"},
        {"stop-limit at zero price beats zero stop", OrderType::StopLimit, "1", "0", "0", "price must be positive"},
        {"market carrying a price passes", OrderType::Market, "1", "-1", std::nullopt, nullptr},
        {"limit passes", OrderType::Limit, "0.001", "5", std::nullopt, nullptr},
        {"stop-limit passes", OrderType::StopLimit, "1", "5", "4", nullptr},
        // No venue can rest a market order on the book.
        {"post-only market", OrderType::Market, "1", std::nullopt, std::nullopt,
         "post-only order requires a limit price", true},
        {"post-only stop-market", OrderType::StopMarket, "1", std::nullopt, "4",
         "post-only order requires a limit price", true},
        {"post-only market with zero quantity", OrderType::Market, "0", std::nullopt, std::nullopt,
         "quantity must be positive", true},
        {"post-only limit passes", OrderType::Limit, "1", "5", std::nullopt, nullptr, true},
        {"post-only stop-limit passes", OrderType::StopLimit, "1", "5", "4", nullptr, true},
    };
    for (const auto& c : cases) {
        OrderRequest r;
        r.market = Symbol("BTC", "USDT");
        r.type = c.type;
        r.quantity = dec(c.qty);
        // An absent price must stay unset in the request. Filling in zero instead would turn
        // "limit order requires a price" into "price must be positive".
        if (c.price) r.price = dec(*c.price);
        if (c.stop) r.stop_price = dec(*c.stop);
        r.post_only = c.post_only;
        const Status s = r.validate();
        if (c.error == nullptr) {
            EXPECT_TRUE(s.ok()) << c.what;
            continue;
        }
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error().kind(), ExchangeError::Kind::InvalidOrder) << c.what;
        EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
}

// ---------- SystemClock ----------

TEST(SystemClock, ConvertsToUnixMillisecondsFlooringBeforeTheEpoch) {
    using TP = std::chrono::system_clock::time_point;
    const TP epoch{};
    // The clock's tick differs between standard libraries, so the nanoseconds are cast to its own
    // unit first. The cases go no finer than a microsecond, which keeps the cast from dropping
    // anything on the common ones.
    const auto at = [&](std::chrono::nanoseconds d) {
        return epoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    };
    EXPECT_EQ(SystemClock::to_unix_ms(epoch), 0);
    EXPECT_EQ(SystemClock::to_unix_ms(at(1500ms + 999us)), 1500);  // truncated after the epoch
    EXPECT_EQ(SystemClock::to_unix_ms(at(-1500ms)), -1500);         // before the epoch: negative, no failure
    // Division that truncates towards zero would give 0 here. Flooring gives -1, so times just
    // before the epoch do not share a millisecond with times just after it.
    EXPECT_EQ(SystemClock::to_unix_ms(at(-1us)), -1);
    // 100 years of 365 days are 36500 days of 86400000 ms each, which is 3153600000000.
    EXPECT_EQ(SystemClock::to_unix_ms(at(std::chrono::hours(-24 * 365 * 100))), -3153600000000);
    EXPECT_EQ(SystemClock::to_unix_ms(TP::min()) <= 0, true);  // the extreme still converts
    EXPECT_EQ(SystemClock::to_unix_ms(TP::max()) >= 0, true);
}

TEST(SystemClock, ReadsTheWallClock) {
    const std::int64_t before = SystemClock::to_unix_ms(std::chrono::system_clock::now());
    const std::int64_t now = SystemClock::now_ms();
    // Clock can hold a SystemClock as something to call, and the call yields Unix milliseconds
    // like now_ms. The three readings are taken in order, so each serves as the lower bound of the
    // next.
    const Clock clock = SystemClock{};
    EXPECT_GE(now, before);
    EXPECT_GE(clock(), now);
    EXPECT_GT(now, 1577836800000);  // after 2020-01-01
}

// ---------- secrets ----------

TEST(SecureWipe, ZeroesExactlyTheGivenBytes) {
    // Wiping five bytes from offset 1 must leave a, g and h in place, which catches a range that
    // starts early or runs over. The comparison passes explicit lengths because the buffer now
    // contains zero bytes.
    char buf[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    secure_wipe(buf + 1, 5);
    const char want[8] = {'a', 0, 0, 0, 0, 0, 'g', 'h'};
    EXPECT_EQ(std::string(buf, 8), std::string(want, 8));
    secure_wipe(nullptr, 4);  // no-op
    secure_wipe(buf, 0);
}

TEST(SecretString, CopiesOwnTheirBufferAndMovesLeaveNothingBehind) {
    // Follows one value through copy, move, assignment and clearing, and checks the buffer at each
    // step. Each object must own its memory alone, or clearing one secret would destroy another.
    SecretString a("hunter2");
    EXPECT_EQ(a.view(), "hunter2");
    EXPECT_EQ(a.data()[a.size()], '\0');  // usable as a C string
    EXPECT_GE(a.capacity(), a.size());

    SecretString copy(a);
    EXPECT_EQ(copy, a);
    EXPECT_NE(static_cast<const void*>(copy.data()), static_cast<const void*>(a.data()));

    // The address is noted before the move. Finding the same one afterwards shows that the buffer
    // was handed over and not copied, so no second copy of the secret is left in memory.
    const void* buffer = a.data();
    SecretString moved(std::move(a));
    EXPECT_EQ(static_cast<const void*>(moved.data()), buffer);  // the buffer changed hands
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.view(), "");
    EXPECT_STREQ(a.data(), "");

    SecretString target("old value that is longer");
    // The target already owns a longer value. After the assignment the view must have the new
    // length, with nothing of the old text behind it, and the source must own no buffer.
    target = std::move(moved);
    EXPECT_EQ(target.view(), "hunter2");
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_TRUE(moved.empty());

    target = copy;  // copy-assign over an existing buffer
    EXPECT_EQ(target.view(), "hunter2");
    target = target;  // self-assignment keeps the value
    EXPECT_EQ(target.view(), "hunter2");
    // Going through a reference makes the next line a self-move. Move assignment has to notice
    // this before it releases the old buffer, or it would wipe the very value it is about to take
    // over.
    SecretString& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.view(), "hunter2");

    target.clear();
    // clear gives the buffer back as well, so capacity drops to 0; an empty secret likewise never
    // allocates one.
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(target.capacity(), 0u);
    EXPECT_EQ(SecretString("").capacity(), 0u);  // nothing allocated for nothing
}

TEST(WipeString, ZeroesTheWholeInlineBufferNotJustTheLength) {
    std::string s = "abcdefghij";  // fits the inline buffer
    // Shrinking changes the length and leaves the buffer in place. A wipe that went by size()
    // would clear 3 bytes and miss the rest, so wipe_string has to go by capacity.
    s.resize(3);                   // bytes 3..9 still hold "defghij"
    const std::size_t cap = s.capacity();
    ASSERT_GE(cap, 10u);
    // The address is kept so the bytes can be looked at after the wipe. That only makes sense if
    // the string still uses the same buffer, so the check on s.data() must pass before the loop
    // runs.
    const char* p = s.data();
    wipe_string(s);
    EXPECT_TRUE(s.empty());
    ASSERT_EQ(s.data(), p) << "expected the inline buffer to stay in place";
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(p[i], '\0') << "byte " << i;
}

TEST(WipeString, ReleasesAHeapBuffer) {
    std::string s(200, 'k');
    wipe_string(s);
    EXPECT_TRUE(s.empty());
    // clear() alone would keep the capacity of at least 200. A smaller one shows that the heap
    // buffer was really given up.
    EXPECT_LT(s.capacity(), 200u);
}

// ---------- log sink ----------

struct SinkGuard {
    // The sink is global, while the lambdas below refer to local variables. Removing it in a
    // destructor also covers a test that leaves early through a failed ASSERT, so no later test
    // calls a sink whose variables are gone.
    ~SinkGuard() { set_log_sink({}); }
};

TEST(Log, DeliversEventsOnlyWhileASinkIsInstalled) {
    SinkGuard guard;
    set_log_sink({});
    EXPECT_FALSE(log_enabled());
    log_event(kThrottleTarget, LogLevel::Warn, "dropped");  // no sink: dropped quietly

    std::vector<LogEvent> seen;
    set_log_sink([&](const LogEvent& e) { seen.push_back(e); });
    EXPECT_TRUE(log_enabled());
    // The casts and braces choose the type each field stores: unsigned, signed, boolean or text.
    // The list compared further down repeats the same types as well as the same values and order.
    log_event(kThrottleTarget, LogLevel::Info, "waiting",
              {{"wait_ms", std::uint64_t{250}}, {"attempt", std::int64_t{2}}, {"venue_advised", true},
               {"method", std::string("Get")}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "olvane_exchange_core::throttle");
    EXPECT_EQ(seen[0].level, LogLevel::Info);
    EXPECT_EQ(seen[0].message, "waiting");
    const std::vector<LogField> want{{"wait_ms", std::uint64_t{250}}, {"attempt", std::int64_t{2}},
                                     {"venue_advised", true}, {"method", std::string("Get")}};
    EXPECT_EQ(seen[0].fields, want);

    // Installing an empty sink switches logging off again. The event sent afterwards must not
    // reach the old sink, so the count stays at 1.
    set_log_sink({});
    EXPECT_FALSE(log_enabled());
    log_event(kWsutilTarget, LogLevel::Debug, "after removal");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Log, AFailingOrReentrantSinkBreaksNothing) {
    SinkGuard guard;
    // log_event has to catch what the sink throws, so a broken logger cannot interrupt the code
    // that reports an event.
    set_log_sink([](const LogEvent&) { throw std::runtime_error("sink failed"); });
    EXPECT_NO_THROW(log_event(kWsutilTarget, LogLevel::Warn, "x"));

    int depth = 0;
    // The outer event raises depth to 1 and logs again, the nested one raises it to 2 and logs
    // again, and the third reaches 3 and stops. Holding the sink's lock during the call would hang
    // at the second step.
    set_log_sink([&](const LogEvent& e) {
        if (++depth < 3) log_event(e.target, e.level, "nested");  // no deadlock on the sink's lock
    });
    log_event(kWsutilTarget, LogLevel::Warn, "outer");
    EXPECT_EQ(depth, 3);
}

TEST(Log, ConcurrentEventsAreAllDelivered) {
    SinkGuard guard;
    // The sink can run on several threads at once, so the counter is atomic. Relaxed order is
    // enough, because joining the threads makes their additions visible before the count of 4 *
    // 500 = 2000 is read.
    std::atomic<int> count{0};
    set_log_sink([&](const LogEvent&) { count.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) log_event(kThrottleTarget, LogLevel::Debug, "tick");
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(count.load(), 2000);
}

// ---------- HTTP request ----------

TEST(HttpRequest, HeadersAreAppendedInCallOrderNeverReplaced) {
    // header is chained on a temporary and add_header works on the named request. Both append, so
    // one name may occur several times, and the spelling "x-b" is kept as given. Code that looks
    // up a header must be ready for repeated names.
    HttpRequest r = HttpRequest{"https://example.invalid/x", HttpMethod::Post, {}, std::nullopt}
                        .header("X-A", "1")
                        .header("X-A", "2");
    r.add_header("x-b", "3").add_header("X-A", "4");
    const HeaderList want{{"X-A", "1"}, {"X-A", "2"}, {"x-b", "3"}, {"X-A", "4"}};
    EXPECT_EQ(r.headers, want);
    EXPECT_EQ(r.url, "https://example.invalid/x");
    EXPECT_EQ(r.method, HttpMethod::Post);
}

TEST(HttpMethod, Texts) {
    // Each method has two texts: the upper-case one is the HTTP method name, which is
    // case-sensitive, and the other matches the variant names used in diagnostics. They are not
    // interchangeable.
    const std::tuple<HttpMethod, const char*, const char*> cases[] = {
        {HttpMethod::Get, "GET", "Get"},       {HttpMethod::Post, "POST", "Post"},
        {HttpMethod::Put, "PUT", "Put"},       {HttpMethod::Patch, "PATCH", "Patch"},
        {HttpMethod::Delete, "DELETE", "Delete"},
    };
    for (const auto& [m, text, name] : cases) {
        EXPECT_EQ(method_text(m), text);
        EXPECT_EQ(method_variant_name(m), name);
    }
}

}  // namespace
}  // namespace olvane
