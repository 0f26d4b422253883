// The replay engine: one tape event per poll, prices fed to the paper account.
#include <gtest/gtest.h>

#include <vector>

#include "core/replay.hpp"
#include "model_helpers.hpp"

namespace olvane {
namespace {

using olvane::testing::dec;
using olvane::testing::limit_order;
using olvane::testing::market_order;

using olvane::testing::kBtcUsdt;

// The tape the binding builds from a price list.
std::vector<Event> price_tape(std::vector<const char*> prices) {
    std::vector<Event> tape;
    // The counter becomes each trade's timestamp, so {"100", "101"} gives trades stamped 0 and 1,
    // both a buy of quantity 1. Tests can therefore tell from the timestamp which tape entry came
    // out of a poll.
    std::int64_t i = 0;
    for (const char* p : prices) tape.emplace_back(TradePrint{kBtcUsdt, dec(p), dec("1"), Side::Buy, i++});
    return tape;
}

// Slippage is given in hundredths of a percent: "10" makes a buy at 100 fill at 100.1. The setup
// calls use EXPECT_TRUE because ASSERT_TRUE expands to a plain return, which does not compile in a
// function that returns a value.
PaperExchange seeded(const char* taker, const char* slippage) {
    PaperExchange p;
    EXPECT_TRUE(p.set_fees(dec("0"), dec(taker), dec(slippage)).ok());
    EXPECT_TRUE(p.credit_balance("USDT", dec("1000")).ok());
    return p;
}

// The poll that hands over a trade also prices its market, so the ticker is read between polls:
// after the first one, 100 stands as last, bid and ask alike.
TEST(Replay, PlaysOneTapeEventPerPollAndPricesTheMarket) {
    ReplayExchange r(price_tape({"100", "101"}), seeded("0", "0"));
    auto first = r.poll_events();
    // ASSERT_EQ ends the test on a wrong size, where EXPECT_EQ would go on and index an empty
    // vector, which is undefined.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(std::get<TradePrint>(first[0]), (TradePrint{kBtcUsdt, dec("100"), dec("1"), Side::Buy, 0}));
    const Ticker t = r.ticker(kBtcUsdt).value();
    EXPECT_EQ(t.last, dec("100"));
    EXPECT_EQ(t.bid, dec("100"));
    EXPECT_EQ(t.ask, dec("100"));

    auto second = r.poll_events();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(std::get<TradePrint>(second[0]).price, dec("101"));
    EXPECT_EQ(std::get<TradePrint>(second[0]).timestamp, 1);
    EXPECT_EQ(r.cursor(), 2u);

    // Polling past the end is repeatable: it returns nothing, moves no cursor and keeps the final
    // price of 101.
    EXPECT_TRUE(r.poll_events().empty());
    EXPECT_TRUE(r.poll_events().empty());
    EXPECT_EQ(r.cursor(), 2u);  // stays at the tape's length
    EXPECT_EQ(r.ticker(kBtcUsdt)->last, dec("101"));
}

TEST(Replay, TheTapeEventComesBeforeTheAccountsEvents) {
    ReplayExchange r(price_tape({"100", "101"}), seeded("10", "10"));
    ASSERT_EQ(r.poll_events().size(), 1u);
    // The order goes in between two polls, so it is priced from the event already played: 100 x
    // 1.001 = 100.1. The 101 still waiting on the tape has no influence.
    auto fill = r.place_order(market_order(Side::Buy, "2"));
    ASSERT_TRUE(fill.ok()) << fill.error().to_string();
    EXPECT_EQ(fill->average_price, dec("100.1"));
    EXPECT_EQ(fill->id, "paper-1");

    auto events = r.poll_events();
    // One poll gathers the next tape event and then what the order left behind: the filled order
    // itself and a balance update covering both BTC and USDT.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<TradePrint>(events[0]).price, dec("101"));
    EXPECT_EQ(std::get<Order>(events[1]), fill.value());
    EXPECT_EQ(std::get<BalanceUpdate>(events[2]).balances.size(), 2u);

    // Tape exhausted: only the account's events remain.
    ASSERT_TRUE(r.place_order(market_order(Side::Sell, "1")).ok());
    events = r.poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<Order>(events[0]).average_price, dec("100.899"));  // 101 x 0.999
}

// Construction plays nothing, so the market has no price until the first poll and a market order
// is refused.
TEST(Replay, NothingTradesBeforeTheFirstPoll) {
    ReplayExchange r(price_tape({"100"}), seeded("0", "0"));
    auto order = r.place_order(market_order(Side::Buy, "1"));
    ASSERT_FALSE(order.ok());
    EXPECT_EQ(order.error().to_string(), "not found: no paper price set for BTC/USDT");
    EXPECT_FALSE(r.ticker(kBtcUsdt).ok());
    EXPECT_EQ(r.balances().value(), (std::vector<Balance>{{"USDT", dec("1000"), dec("0")}}));
    // The refused order used up no order number, and the balance above is untouched.
    EXPECT_EQ(r.paper().next_order_number(), 0u);
}

TEST(Replay, AnEmptyTapeOnlyHandsOverTheAccountsEvents) {
    ReplayExchange r({}, seeded("0", "0"));
    // Crediting the starting balance in seeded() leaves no event waiting, so this poll is empty.
    // The other tests depend on that when they expect exactly one event from the first poll.
    EXPECT_TRUE(r.poll_events().empty());
    EXPECT_EQ(r.cursor(), 0u);
    EXPECT_FALSE(r.ticker(kBtcUsdt).ok());
}

TEST(Replay, RestingOrdersStayOpenWhateverTheTapeDoes) {
    ReplayExchange r(price_tape({"100", "90", "80", "120"}), seeded("0", "0"));
    (void)r.poll_events();
    // The buy limit of 95 lies below the current 100, so the order rests. The tape then falls to
    // 90 and 80, prices at which such a buy could trade, and the order must still be New.
    auto rest = r.place_order(limit_order(Side::Buy, "1", "95"));
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(rest->status, OrderStatus::New);
    // Three events are left, so the fourth poll runs on an exhausted tape and must not touch the
    // order either.
    for (int i = 0; i < 4; ++i) (void)r.poll_events();
    EXPECT_EQ(r.query_order(kBtcUsdt, rest->id)->status, OrderStatus::New);
    EXPECT_EQ(r.open_orders(kBtcUsdt)->size(), 1u);
    ASSERT_TRUE(r.cancel_order(kBtcUsdt, rest->id).ok());
    // Cancelling gives back whatever the resting order tied up: the full 1000 is there again and
    // the last figure is zero.
    EXPECT_EQ(r.balances().value(), (std::vector<Balance>{{"USDT", dec("1000"), dec("0")}}));
}

TEST(Replay, WhichTapeEventsMoveThePrice) {
    const auto snapshot = [](std::vector<const char*> bids, std::vector<const char*> asks) {
        OrderBookSnapshot s;
        s.symbol = kBtcUsdt;
        for (const char* p : bids) s.bids.push_back({dec(p), dec("1")});
        for (const char* p : asks) s.asks.push_back({dec(p), dec("1")});
        // The alternative is chosen by its position in Event, so reordering the variant's types
        // changes what this builds or stops it compiling.
        return Event{std::in_place_index<2>, s};
    };
    struct Case {
        const char* what;
        Event event;
        const char* price_after;  // starting from 100
    };
    // A book is priced from its best bid and best ask: (100 + 101) / 2 = 100.5, with the deeper
    // bid of 99 playing no part. With one side empty there is no mid, so the starting 100 stays.
    const Case cases[] = {
        {"trade sets its price", Event{TradePrint{kBtcUsdt, dec("90"), dec("3"), Side::Sell, 5}}, "90"},
        {"ticker sets its last", Event{Ticker{kBtcUsdt, dec("95"), dec("94"), dec("96"), dec("1"), 0}}, "95"},
        {"book sets its mid", snapshot({"100", "99"}, {"101"}), "100.5"},
        {"one-sided book changes nothing", snapshot({"80"}, {}), "100"},
        {"disconnect changes nothing", Event{Disconnected{}}, "100"},
        {"balance update changes nothing", Event{BalanceUpdate{}}, "100"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh exchange whose first event sets the price to 100, so "changes
        // nothing" can be told apart from "was not priced".
        ReplayExchange r({Event{TradePrint{kBtcUsdt, dec("100"), dec("1"), Side::Buy, 0}}, c.event},
                         seeded("0", "0"));
        (void)r.poll_events();
        // A price change by itself adds no account event, hence a single event even for the rows
        // that move the price.
        auto played = r.poll_events();
        ASSERT_EQ(played.size(), 1u) << c.what;
        EXPECT_EQ(played[0], c.event) << c.what;  // replayed as recorded
        EXPECT_EQ(r.ticker(kBtcUsdt)->last, dec(c.price_after)) << c.what;
    }
}

TEST(Replay, OtherMarketsOnTheTapeArePricedToo) {
    const Symbol eth("ETH", "USDT");
    // No market is named when the exchange is built; the symbol carried by the event decides which
    // market gets the price.
    ReplayExchange r({Event{TradePrint{eth, dec("3000"), dec("1"), Side::Buy, 0}}}, seeded("0", "0"));
    (void)r.poll_events();
    EXPECT_EQ(r.ticker(eth)->last, dec("3000"));
    EXPECT_FALSE(r.ticker(kBtcUsdt).ok());
}

TEST(Replay, NameAndTheInheritedUnsupportedAnswers) {
    ReplayExchange r({}, PaperExchange{});
    EXPECT_EQ(r.name(), "replay");
    auto k = r.klines(kBtcUsdt, "1m", 5);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error().code(), "unsupported");
    EXPECT_EQ(k.error().message(), "paper exchange has no historical data; pair it with a live or replay feed");
    auto b = r.order_book(kBtcUsdt, 5);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().message(), "paper exchange has no depth feed; pair it with a live or replay feed");
    // Subscribing succeeds although klines and depth are refused, and it queues nothing, as the
    // empty poll below confirms.
    EXPECT_TRUE(r.subscribe_trades(kBtcUsdt).ok());
    EXPECT_TRUE(r.subscribe_book(kBtcUsdt).ok());
    EXPECT_TRUE(r.subscribe_ticker(kBtcUsdt).ok());
    EXPECT_TRUE(r.poll_events().empty());
}

// A price tape holds prices above zero only: the first one at or below zero
// is named, and no tape is made.
TEST(Replay, APriceTapeRefusesAPriceAtOrBelowZero) {
    const auto prices = [](std::vector<const char*> texts) {
        std::vector<Decimal> out;
        for (const char* t : texts) out.push_back(dec(t));
        return out;
    };
    struct Case {
        std::vector<const char*> prices;
        const char* refusal;  // null: made
    };
    // Indexes count from zero and checking stops at the first bad price: in the first row -50 at
    // index 1 is reported and the 0 after it is not. The accepted rows cover a tiny positive
    // price, 2^96 - 1 and an empty list, which makes a tape of size 0.
    const Case cases[] = {
        {{"100", "-50", "0"}, "invalid order: tape price at index 1 must be above zero, got -50"},
        {{"0"}, "invalid order: tape price at index 0 must be above zero, got 0"},
        {{"1", "2", "-0.0000001"}, "invalid order: tape price at index 2 must be above zero, got -0.0000001"},
        {{"0.0000000000000000000000000001", "79228162514264337593543950335"}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        auto tape = PriceTape::make(kBtcUsdt, prices(c.prices));
        if (!c.refusal) {
            ASSERT_TRUE(tape.ok()) << tape.error().to_string();
            EXPECT_EQ(tape->size(), c.prices.size());
            // A made tape holds no error, so the refusal checks below must be skipped.
            continue;
        }
        ASSERT_FALSE(tape.ok()) << c.refusal;
        EXPECT_EQ(tape.error().kind(), ExchangeError::Kind::InvalidOrder);
        EXPECT_EQ(tape.error().to_string(), c.refusal);
    }
    // The index passed to check() only feeds the message; the same 7 is accepted with a price of
    // 0.5.
    const Status checked = PriceTape::check(dec("-1"), 7);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().to_string(), "invalid order: tape price at index 7 must be above zero, got -1");
    EXPECT_TRUE(PriceTape::check(dec("0.5"), 7).ok());
}

// A recorded event whose price the account refuses is played as recorded, but
// the market keeps its last price: no order fills at a price at or below zero.
TEST(Replay, AnEventPricedAtOrBelowZeroLeavesTheLastPrice) {
    // The ask alone is above zero, but the mid is (-30 + 10) / 2 = -10, and it is the mid that
    // gets refused.
    OrderBookSnapshot crossed;
    crossed.symbol = kBtcUsdt;
    crossed.bids.push_back({dec("-30"), dec("1")});
    crossed.asks.push_back({dec("10"), dec("1")});  // mid -10
    const Event events[] = {
        Event{TradePrint{kBtcUsdt, dec("-50"), dec("1"), Side::Buy, 1}},
        Event{TradePrint{kBtcUsdt, dec("0"), dec("1"), Side::Sell, 1}},
        Event{Ticker{kBtcUsdt, dec("-1"), dec("-2"), dec("0"), dec("1"), 0}},
        Event{std::in_place_index<2>, crossed},
    };
    for (const Event& bad : events) {
        ReplayExchange r({Event{TradePrint{kBtcUsdt, dec("100"), dec("1"), Side::Buy, 0}}, bad}, seeded("0", "0"));
        (void)r.poll_events();
        auto played = r.poll_events();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0], bad);
        EXPECT_EQ(r.ticker(kBtcUsdt)->last, dec("100"));
        // The fill proves which price the account really uses: buying 1 at the kept 100, without
        // fee or slippage, leaves 1000 - 100 = 900 USDT.
        auto fill = r.place_order(market_order(Side::Buy, "1"));
        ASSERT_TRUE(fill.ok());
        EXPECT_EQ(fill->average_price, dec("100"));
        EXPECT_EQ(r.balances().value(),
                  (std::vector<Balance>{{"BTC", dec("1"), dec("0")}, {"USDT", dec("900"), dec("0")}}));
    }
    // The first price of a market refused: it stays unpriced.
    ReplayExchange r({Event{TradePrint{kBtcUsdt, dec("-5"), dec("1"), Side::Buy, 0}}}, seeded("0", "0"));
    (void)r.poll_events();
    EXPECT_FALSE(r.ticker(kBtcUsdt).ok());
}

}  // namespace
}  // namespace olvane
