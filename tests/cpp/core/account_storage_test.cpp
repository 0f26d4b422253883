// How the paper and replay accounts hold their state: a tape of prices plays
// exactly what the same trades as events play, copies are independent of
// their source, and the order table and event queue keep every order and
// event however many there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replay.hpp"
#include "model_helpers.hpp"

namespace olvane {
namespace {

using olvane::testing::dec;
using olvane::testing::limit_order;
using olvane::testing::market_order;

using olvane::testing::kBtcUsdt;

// The checks here are EXPECT because a failing gtest ASSERT returns with no value, which does not
// compile in a function that returns an account. Two calls give accounts with the same fees and
// balances, so tests can run one against the other and compare the results directly.
PaperExchange seeded_paper() {
    PaperExchange p;
    EXPECT_TRUE(p.set_fees(dec("0"), dec("10"), dec("5")).ok());
    EXPECT_TRUE(p.credit_balance("USDT", dec("100000")).ok());
    EXPECT_TRUE(p.credit_balance("BTC", dec("10")).ok());
    return p;
}

std::vector<Decimal> prices(std::initializer_list<const char*> texts) {
    std::vector<Decimal> out;
    for (const char* t : texts) out.push_back(dec(t));
    return out;
}

// Turns price number i into a print of one unit bought, with i itself as the last field, so the
// events come in tape order.
std::vector<Event> as_events(const std::vector<Decimal>& tape) {
    std::vector<Event> out;
    for (std::size_t i = 0; i < tape.size(); ++i) {
        out.emplace_back(TradePrint{kBtcUsdt, tape[i], dec("1"), Side::Buy, static_cast<std::int64_t>(i)});
    }
    return out;
}

TEST(PriceTape, PlaysWhatTheSameTradesAsEventsPlay) {
    const auto tape = prices({"100", "100.5", "99.25", "101", "0.00000001"});
    // Both replays start from equal accounts and equal prices; only the form of the tape differs,
    // so a difference seen below comes from how the tape is held.
    ReplayExchange compact(PriceTape::make(kBtcUsdt, tape).value(), seeded_paper());
    ReplayExchange events(as_events(tape), seeded_paper());
    EXPECT_EQ(compact.tape_size(), tape.size());
    // Orders between polls, so that account events follow the tape's.
    const OrderRequest steps[] = {market_order(Side::Buy, "2"), limit_order(Side::Buy, "1", "50"),
                                  market_order(Side::Sell, "0.5"), market_order(Side::Buy, "1000000")};
    // Runs two polls past the five prices, so the replays are also compared once the tape is used
    // up. Orders go in after polls 0 to 3; polls 4 to 6 place none and show what the account still
    // has to deliver.
    for (std::size_t i = 0; i < tape.size() + 2; ++i) {
        const auto a = compact.poll_events();
        // Each replay is polled exactly once per round. A second poll of either one would move its
        // cursor ahead and every later comparison would be between different prices.
        ASSERT_EQ(a, events.poll_events()) << "poll " << i;
        EXPECT_EQ(compact.cursor(), events.cursor());
        EXPECT_EQ(compact.ticker(kBtcUsdt).ok(), events.ticker(kBtcUsdt).ok());
        if (i < std::size(steps)) {
            const auto x = compact.place_order(steps[i]);
            const auto y = events.place_order(steps[i]);
            // The last order asks for 1000000 units, far beyond the 100000 USDT seeded. The test
            // does not fix the outcome, only that both replays accept or refuse alike; value() is
            // read only on success.
            ASSERT_EQ(x.ok(), y.ok()) << "order " << i;
            if (x.ok()) {
                EXPECT_EQ(x.value(), y.value());
            }
        }
        EXPECT_EQ(compact.balances().value(), events.balances().value());
    }
    EXPECT_EQ(compact.ticker(kBtcUsdt)->last, dec("0.00000001"));
}

TEST(PriceTape, ACopiedReplayPricesOnlyItsOwnAccount) {
    ReplayExchange first(PriceTape::make(kBtcUsdt, prices({"100", "200", "300"})).value(), seeded_paper());
    (void)first.poll_events();  // the tape's market now has its price in place
    // The copy is taken in the middle of the tape, so it inherits the cursor at 1 and the price
    // 100. From here a poll of one must move neither the cursor nor the price of the other.
    ReplayExchange second = first;
    (void)second.poll_events();
    EXPECT_EQ(first.ticker(kBtcUsdt)->last, dec("100"));
    EXPECT_EQ(second.ticker(kBtcUsdt)->last, dec("200"));
    (void)first.poll_events();
    (void)first.poll_events();
    EXPECT_EQ(first.ticker(kBtcUsdt)->last, dec("300"));
    EXPECT_EQ(second.ticker(kBtcUsdt)->last, dec("200"));
    // One poll was inherited from the source and one was its own, so the cursor stands at 2
    // although the source has polled three times.
    EXPECT_EQ(second.cursor(), 2u);
}

TEST(PaperStorage, ACopiedAccountChangesNothingInItsSource) {
    PaperExchange source = seeded_paper();
    EXPECT_TRUE(source.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_TRUE(source.place_order(market_order(Side::Buy, "1")).ok());
    // Taken after an order, so the queue is not empty and the later comparison would show events
    // lost to the copy's poll as well as events added by it.
    const auto before = source.queued_events();

    PaperExchange copy = source;
    EXPECT_EQ(copy.queued_events(), before);
    EXPECT_TRUE(copy.set_price(kBtcUsdt, dec("50")).ok());  // the copy's own market entry, not the source's
    ASSERT_TRUE(copy.place_order(market_order(Side::Sell, "1")).ok());
    (void)copy.poll_events();

    EXPECT_EQ(source.price(kBtcUsdt), dec("100"));
    EXPECT_EQ(source.queued_events(), before);
    // Reads 1 after one order and 2 after two, while ids begin at paper-1: it counts the orders
    // already numbered, not the number in the next id.
    EXPECT_EQ(source.next_order_number(), 1u);
    EXPECT_EQ(copy.next_order_number(), 2u);
    EXPECT_NE(source.balances().value(), copy.balances().value());

    // The target already has a price of 50, an order of its own and a drained queue. Assignment
    // must replace all of that, and the new price of 70 must still not reach the source.
    copy = source;  // assignment too
    EXPECT_EQ(copy.price(kBtcUsdt), dec("100"));
    EXPECT_TRUE(copy.set_price(kBtcUsdt, dec("70")).ok());
    EXPECT_EQ(source.price(kBtcUsdt), dec("100"));
}

TEST(PaperStorage, EveryOrderIsKeptAcrossTheTablesBlocks) {
    PaperExchange p = seeded_paper();
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    constexpr int kOrders = 1101;  // beyond two blocks of the order table
    for (int i = 0; i < kOrders; ++i) {
        // Every third order is a buy at 90 under a market of 100, so it rests; the others fill at
        // once, with sides alternating by i. The amounts are small enough for the seeded balances:
        // the 367 resting buys need only 367 * 0.01 * 90 = 330.3 USDT.
        const auto r = i % 3 == 0 ? p.place_order(limit_order(Side::Buy, "0.01", "90"))
                                  : p.place_order(market_order(i % 2 ? Side::Sell : Side::Buy, "0.001"));
        ASSERT_TRUE(r.ok()) << i << ": " << r.error().to_string();
    }
    // A resting order queues one event, a filled one two (its order update and a balance update):
    // 367 + 2 * 734 = 1835.
    EXPECT_EQ(p.queued_event_count(), static_cast<std::size_t>(kOrders / 3 + 2 * (kOrders - kOrders / 3)));
    PaperExchange copy = p;
    for (PaperExchange* account : {&p, &copy}) {
        // The first and last orders, and the neighbours of 512 and 1024, where an index that is
        // off by one at a block's edge would return the wrong order or none.
        for (int n : {1, 511, 512, 513, 1024, 1025, kOrders}) {
            const auto q = account->query_order(kBtcUsdt, "paper-" + std::to_string(n));
            ASSERT_TRUE(q.ok()) << n;
            EXPECT_EQ(q->id, "paper-" + std::to_string(n));
            // Ids count from 1 and i from 0, so order n was placed at i = n - 1. paper-511 has i =
            // 510, a multiple of 3, and rests; paper-512 has i = 511 and is filled.
            EXPECT_EQ(q->status, (n - 1) % 3 == 0 ? OrderStatus::New : OrderStatus::Filled) << n;
        }
        EXPECT_EQ(account->open_orders(std::nullopt)->size(), static_cast<std::size_t>(kOrders / 3));
        EXPECT_EQ(account->orders().size(), static_cast<std::size_t>(kOrders));
    }
    // Both go on numbering from where they were, each on its own.
    EXPECT_EQ(copy.place_order(market_order(Side::Buy, "0.001"))->id, "paper-1102");
    EXPECT_EQ(p.place_order(market_order(Side::Buy, "0.001"))->id, "paper-1102");
    EXPECT_EQ(copy.poll_events(), p.poll_events());
}

// The table keeps an order's market and client id as indices: every way of
// reading an order back must give the full record it was accepted as.
TEST(PaperStorage, MarketsAndClientIdsReadBackFromEveryListing) {
    PaperExchange p = seeded_paper();
    const Symbol eth_usdt("ETH", "USDT");
    EXPECT_TRUE(p.credit_balance("ETH", dec("10")).ok());
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    EXPECT_TRUE(p.set_price(eth_usdt, dec("20")).ok());
    std::vector<Order> accepted;
    for (int i = 0; i < 12; ++i) {
        // The remainders mix markets, kinds and prices. Of the six sells, the BTC one at 30 (i =
        // 3) lies under its market of 100; the other five lie above theirs, such as ETH at 30
        // against 20, so open orders exist in both markets.
        OrderRequest r = i % 2 ? limit_order(Side::Sell, "0.5", i % 4 == 1 ? "150" : "30", i % 3 ? eth_usdt : kBtcUsdt)
                               : market_order(Side::Buy, "0.25", i % 3 ? eth_usdt : kBtcUsdt);
        // Orders 0, 4 and 8 go without a client id, so an absent id has to read back as absent and
        // not as some other order's.
        if (i % 4 != 0) r.client_order_id = "client-" + std::to_string(i);
        const auto placed = p.place_order(r);
        ASSERT_TRUE(placed.ok()) << i << ": " << placed.error().to_string();
        EXPECT_EQ(placed->symbol, r.market);
        EXPECT_EQ(placed->client_order_id, r.client_order_id);
        // No price changes and no cancel follows, so the record returned at acceptance stays the
        // right answer for every listing below.
        accepted.push_back(placed.value());
    }
    const PaperExchange copy = p;
    // The cast is needed because a braced list in a range-for must hold one type, and &p and &copy
    // differ in constness.
    for (const PaperExchange* account : {static_cast<const PaperExchange*>(&p), &copy}) {
        PaperExchange a = *account;
        for (const Order& o : accepted) EXPECT_EQ(a.query_order(o.symbol, o.id).value(), o) << o.id;
        const auto orders = a.orders();
        ASSERT_EQ(orders.size(), accepted.size());
        for (const Order& o : accepted) EXPECT_EQ(orders.at(o.id), o);
        std::size_t open = 0;
        for (const Symbol& market : {kBtcUsdt, eth_usdt}) {
            const auto listed = a.open_orders(market);
            ASSERT_TRUE(listed.ok());
            for (const Order& o : listed.value()) {
                EXPECT_EQ(o.symbol, market);
                EXPECT_EQ(o.status, OrderStatus::New);
                ++open;
            }
        }
        // The two markets' listings together must cover the full open list: an order filed under
        // the wrong market, or under both, would break the symbol check or this sum.
        EXPECT_EQ(open, a.open_orders(std::nullopt)->size());
        EXPECT_GT(open, 0u);
        std::size_t updates = 0;
        for (const Event& e : a.queued_events()) {
            if (const Order* o = std::get_if<Order>(&e)) {
                // Each accepted order queued one update, in the order of placing, so a running
                // index pairs update and record.
                EXPECT_EQ(*o, accepted[updates++]);
            }
        }
        EXPECT_EQ(updates, accepted.size());
    }
}

// The same requests go to two equal accounts, one through place_order, which returns a record, and
// one through place, whose result is turned into a record by to_order(). Results, errors, balances
// and queues must match after each request, refused ones included.
TEST(PaperStorage, PlaceKeepsTheOrderThatPlaceOrderCopiesOut) {
    PaperExchange by_copy = seeded_paper();
    PaperExchange in_place = seeded_paper();
    for (PaperExchange* p : {&by_copy, &in_place}) EXPECT_TRUE(p->set_price(kBtcUsdt, dec("100")).ok());
    const OrderRequest requests[] = {
        market_order(Side::Buy, "2"),          limit_order(Side::Sell, "1", "120"),
        market_order(Side::Buy, "1000000"),    // refused: insufficient balance
        limit_order(Side::Buy, "1", "100.5"),  // marketable
    };
    for (const auto& r : requests) {
        const auto copied = by_copy.place_order(r);
        const auto kept = in_place.place(r);
        ASSERT_EQ(copied.ok(), kept.ok());
        if (copied.ok()) {
            EXPECT_EQ(copied.value(), kept.value().to_order());
            EXPECT_EQ(in_place.query_order(kBtcUsdt, copied->id).value(), kept.value().to_order());
        } else {
            EXPECT_EQ(copied.error(), kept.error());
        }
        EXPECT_EQ(by_copy.balances().value(), in_place.balances().value());
        EXPECT_EQ(by_copy.queued_events(), in_place.queued_events());
    }
    // The kept order follows the table: a cancel shows through it.
    const auto resting = in_place.place(limit_order(Side::Buy, "1", "10"));
    ASSERT_TRUE(resting.ok());
    ASSERT_TRUE(in_place.cancel_order(kBtcUsdt, resting.value().id()).ok());
    EXPECT_EQ(resting.value().status(), OrderStatus::Canceled);
}

TEST(PaperStorage, QueuedEventsReadInPlaceMatchTheBuiltOnes) {
    PaperExchange p = seeded_paper();
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    const auto resting = p.place_order(limit_order(Side::Buy, "1", "90"));
    ASSERT_TRUE(resting.ok());
    // ETH/USDT was never given a price in this account. The refusal must leave the queue alone, or
    // the count of five below would not hold.
    ASSERT_FALSE(p.place_order(market_order(Side::Buy, "1", Symbol("ETH", "USDT"))).ok());  // queues nothing
    ASSERT_TRUE(p.cancel_order(kBtcUsdt, resting->id).ok());
    ASSERT_TRUE(p.place_order(market_order(Side::Sell, "3")).ok());

    const auto built = p.queued_events();
    std::vector<Event> read;
    p.for_each_queued([&](const PaperExchange::QueuedEvent& e) {
        // to_event() builds the full event, and the in-place readers are then checked against that
        // same event, so the two ways of reading are compared field by field.
        read.push_back(e.to_event());
        if (e.is_order_update()) {
            EXPECT_EQ(e.status(), std::get<Order>(read.back()).status);
        } else {
            const auto& balances = std::get<BalanceUpdate>(read.back()).balances;
            EXPECT_EQ(e.balance_count(), balances.size());
            for (std::size_t i = 0; i < e.balance_count(); ++i) {
                EXPECT_EQ(e.asset(i), balances[i].asset);
                EXPECT_EQ(e.free(i), balances[i].free);
                EXPECT_EQ(e.locked(i), balances[i].locked);
            }
        }
        return true;
    });
    EXPECT_EQ(read, built);
    // The rested order's first event keeps the status it had then.
    ASSERT_EQ(built.size(), 5u);
    EXPECT_EQ(std::get<Order>(built[0]).status, OrderStatus::New);
    EXPECT_EQ(std::get<Order>(built[1]).status, OrderStatus::Canceled);
    // Reading in place and queued_events() both leave the queue as it was; poll_events() hands out
    // the same five and empties it.
    EXPECT_EQ(p.poll_events(), built);
    EXPECT_EQ(p.queued_event_count(), 0u);
}

}  // namespace
}  // namespace olvane
