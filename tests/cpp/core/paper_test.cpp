// The paper engine: fills, fees, slippage, resting orders, cancels, and that
// every refusal leaves the whole account as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/paper.hpp"
#include "model_helpers.hpp"

namespace olvane {
namespace {

using olvane::testing::dec;
using olvane::testing::limit_order;
using olvane::testing::market_order;

using olvane::testing::kBtcUsdt;
using olvane::testing::kMax;

PaperExchange account(const char* maker, const char* taker, const char* slippage,
                      std::vector<std::pair<const char*, const char*>> seeds) {
    PaperExchange p;
    EXPECT_TRUE(p.set_fees(dec(maker), dec(taker), dec(slippage)).ok());
    for (const auto& [asset, amount] : seeds) EXPECT_TRUE(p.credit_balance(asset, dec(amount)).ok());
    return p;
}

Balance bal(const char* asset, const char* free, const char* locked = "0") {
    return Balance{asset, dec(free), dec(locked)};
}

// Everything a refusal must leave alone.
struct AccountState {
    std::vector<Balance> balances;
    std::map<std::string, Order> orders;
    std::vector<Event> events;
    std::uint64_t next_order_number;
    std::optional<Decimal> price;
    bool operator==(const AccountState&) const = default;
};

AccountState state_of(PaperExchange& p) {
    auto b = p.balances();
    EXPECT_TRUE(b.ok());
    return {b.ok() ? b.value() : std::vector<Balance>{}, p.orders(), p.queued_events(), p.next_order_number(),
            p.price(kBtcUsdt)};
}

void expect_error(const ExchangeError& e, ExchangeError::Kind kind, const std::string& display) {
    EXPECT_EQ(e.kind(), kind) << e.to_string();
    EXPECT_EQ(e.to_string(), display);
}

// ---------- fills ----------

TEST(PaperFill, MarketBuyPaysSlippageAndTakerFeeInQuote) {
    PaperExchange p = account("0", "10", "10", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    auto r = p.place_order(market_order(Side::Buy, "2"));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    const Order& o = r.value();
    EXPECT_EQ(o.id, "paper-1");
    EXPECT_EQ(o.status, OrderStatus::Filled);
    EXPECT_EQ(o.quantity, dec("2"));
    EXPECT_EQ(o.filled_quantity, dec("2"));
    EXPECT_EQ(o.average_price, dec("100.1"));
    EXPECT_EQ(o.price, std::nullopt);
    EXPECT_EQ(o.symbol, kBtcUsdt);
    EXPECT_EQ(o.order_type, OrderType::Market);

    // notional 200.2, fee 0.2002
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "799.5998"));
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "2"));

    const std::vector<Event> events = p.poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<Order>(events[0]), o);
    EXPECT_EQ(std::get<BalanceUpdate>(events[1]).balances,
              (std::vector<Balance>{bal("BTC", "2"), bal("USDT", "799.5998")}));
    EXPECT_TRUE(p.poll_events().empty());
    EXPECT_EQ(p.query_order(kBtcUsdt, "paper-1").value(), o);
}

TEST(PaperFill, MarketSellCreditsNotionalLessFee) {
    PaperExchange p = account("0", "10", "10", {{"BTC", "2"}, {"USDT", "5"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    auto r = p.place_order(market_order(Side::Sell, "2"));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r->average_price, dec("99.9"));
    // notional 199.8, fee 0.1998: USDT gains 199.6002
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "204.6002"));
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "0"));
}

TEST(PaperFill, SpendingExactlyTheFreeQuoteLeavesZero) {
    PaperExchange p = account("0", "10", "10", {{"USDT", "200.4002"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_TRUE(p.place_order(market_order(Side::Buy, "2")).ok());
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "0"));

    // Selling exactly the free base works the same way.
    ASSERT_TRUE(p.place_order(market_order(Side::Sell, "2")).ok());
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "0"));
}

TEST(PaperFill, MarketableLimitFillsAtTheLastPriceNotAtItsLimit) {
    struct Case { Side side; const char* limit; const char* fill; };
    const Case cases[] = {
        {Side::Buy, "101", "100.1"},  // above the price: fills at 100 x (1 + s)
        {Side::Buy, "100", "100.1"},  // exactly at the price: marketable
        {Side::Sell, "100", "99.9"},
        {Side::Sell, "50", "99.9"},
    };
    for (const auto& c : cases) {
        PaperExchange p = account("0", "0", "10", {{"USDT", "1000"}, {"BTC", "5"}});
        EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
        auto r = p.place_order(limit_order(c.side, "1", c.limit));
        ASSERT_TRUE(r.ok()) << c.limit;
        EXPECT_EQ(r->status, OrderStatus::Filled) << c.limit;
        EXPECT_EQ(r->average_price, dec(c.fill)) << c.limit;
        EXPECT_EQ(r->price, dec(c.limit)) << c.limit;
        EXPECT_EQ(r->filled_quantity, dec("1"));
        EXPECT_EQ(p.queued_events().size(), 2u);
    }
}

TEST(PaperFill, MakerFeeIsNeverCharged) {
    PaperExchange p = account("50", "10", "0", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_TRUE(p.place_order(market_order(Side::Buy, "1")).ok());
    // notional 100, fee 0.1, maker fee ignored
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "899.9"));
    EXPECT_EQ(p.maker_bps(), dec("50"));
}

// At the edges of what the settings allow, a fill still never pays out more
// than it takes in: a whole-notional fee leaves a seller with nothing, the
// largest slippage still fills a sell above zero.
TEST(PaperFill, TheLargestSettingsCreateNoMoney) {
    PaperExchange p = account("10000", "10000", "9999.9999", {{"BTC", "1"}, {"USDT", "0"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    auto sell = p.place_order(market_order(Side::Sell, "1"));
    ASSERT_TRUE(sell.ok()) << sell.error().to_string();
    EXPECT_EQ(sell->average_price, dec("0.000001"));  // 100 x 0.00000001
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "0"));    // proceeds equal the fee
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "0"));
}

TEST(PaperFill, CarriesTheClientOrderId) {
    PaperExchange p = account("0", "0", "0", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    OrderRequest req = market_order(Side::Buy, "1");
    req.client_order_id = "my-1";
    EXPECT_EQ(p.place_order(req)->client_order_id, "my-1");
    OrderRequest rest = limit_order(Side::Buy, "1", "90");
    rest.client_order_id = "my-2";
    EXPECT_EQ(p.place_order(rest)->client_order_id, "my-2");
}

TEST(PaperFill, BaseAndQuoteBeingTheSameAssetNetOut) {
    PaperExchange p = account("0", "0", "0", {{"BTC", "10"}});
    const Symbol same("BTC", "BTC");
    EXPECT_TRUE(p.set_price(same, dec("1")).ok());
    ASSERT_TRUE(p.place_order(market_order(Side::Buy, "2", same)).ok());
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "10"));
}

// ---------- resting orders ----------

TEST(PaperRest, BuyBelowThePriceReservesQuoteAndCancelReleasesIt) {
    PaperExchange p = account("0", "10", "10", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    auto r = p.place_order(limit_order(Side::Buy, "2", "99"));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r->status, OrderStatus::New);
    EXPECT_EQ(r->filled_quantity, dec("0"));
    EXPECT_EQ(r->price, dec("99"));
    EXPECT_EQ(r->average_price, std::nullopt);
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "802", "198"));
    EXPECT_EQ(p.balance("BTC"), std::nullopt);  // nothing credited, no entry made

    auto events = p.poll_events();
    ASSERT_EQ(events.size(), 1u);  // no BalanceUpdate for a resting order
    EXPECT_EQ(std::get<Order>(events[0]), r.value());

    // A new price matches nothing, however far it moves.
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("50")).ok());
    EXPECT_EQ(p.query_order(kBtcUsdt, "paper-1")->status, OrderStatus::New);
    EXPECT_TRUE(p.poll_events().empty());

    ASSERT_TRUE(p.cancel_order(kBtcUsdt, "paper-1").ok());
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "1000", "0"));
    events = p.poll_events();
    ASSERT_EQ(events.size(), 2u);
    Order canceled = r.value();
    canceled.status = OrderStatus::Canceled;
    EXPECT_EQ(std::get<Order>(events[0]), canceled);
    EXPECT_EQ(std::get<BalanceUpdate>(events[1]).balances, std::vector<Balance>{bal("USDT", "1000")});
    EXPECT_EQ(p.query_order(kBtcUsdt, "paper-1").value(), canceled);
    EXPECT_TRUE(p.open_orders(std::nullopt)->empty());
}

TEST(PaperRest, SellAboveThePriceReservesBase) {
    PaperExchange p = account("0", "0", "0", {{"BTC", "3"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_EQ(p.place_order(limit_order(Side::Sell, "2", "120"))->status, OrderStatus::New);
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "1", "2"));
    ASSERT_TRUE(p.cancel_order(Symbol("ETH", "EUR"), "paper-1").ok());  // the market is not consulted
    EXPECT_EQ(p.balance("BTC"), bal("BTC", "3", "0"));
    EXPECT_EQ(p.balance("USDT"), std::nullopt);
}

TEST(PaperRest, PostOnlyRestsWhenItDoesNotCrossAndIsRejectedWhenItWould) {
    PaperExchange p = account("0", "0", "0", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    OrderRequest resting = limit_order(Side::Buy, "1", "99");
    resting.post_only = true;
    EXPECT_EQ(p.place_order(resting)->status, OrderStatus::New);

    OrderRequest taking = limit_order(Side::Buy, "1", "100");
    taking.post_only = true;
    auto r = p.place_order(taking);
    ASSERT_FALSE(r.ok());
    expect_error(r.error(), ExchangeError::Kind::OrderRejected,
                 "order rejected by exchange (code post_only): post-only order would take liquidity");
    EXPECT_EQ(r.error().code(), "post_only");

    // A post-only market order is no order any venue takes: refused as the
    // live clients refuse it, whatever the price.
    OrderRequest market = market_order(Side::Buy, "1");
    market.post_only = true;
    expect_error(p.place_order(market).error(), ExchangeError::Kind::InvalidOrder,
                 "invalid order: post-only order requires a limit price");
}

TEST(PaperRest, OpenOrdersFollowTheIdTextOrderAndTheMarketFilter) {
    PaperExchange p = account("0", "0", "0", {{"USDT", "100000"}, {"EUR", "100000"}});
    const Symbol btc_eur("BTC", "EUR");
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    EXPECT_TRUE(p.set_price(btc_eur, dec("100")).ok());
    for (int i = 1; i <= 11; ++i) {
        ASSERT_TRUE(p.place_order(limit_order(Side::Buy, "1", "90", i == 4 ? btc_eur : kBtcUsdt)).ok());
    }
    ASSERT_TRUE(p.place_order(market_order(Side::Buy, "1")).ok());  // paper-12, filled: not open

    // The queue is first in, first out across many orders between two polls.
    std::vector<std::string> queued;
    for (const Event& e : p.poll_events()) {
        if (const auto* o = std::get_if<Order>(&e)) queued.push_back(o->id);
    }
    std::vector<std::string> placed;
    for (int i = 1; i <= 12; ++i) placed.push_back("paper-" + std::to_string(i));
    EXPECT_EQ(queued, placed);
    ASSERT_TRUE(p.cancel_order(kBtcUsdt, "paper-7").ok());

    const auto ids = [](const std::vector<Order>& orders) {
        std::vector<std::string> out;
        for (const auto& o : orders) out.push_back(o.id);
        return out;
    };
    EXPECT_EQ(ids(p.open_orders(std::nullopt).value()),
              (std::vector<std::string>{"paper-1", "paper-10", "paper-11", "paper-2", "paper-3", "paper-4",
                                        "paper-5", "paper-6", "paper-8", "paper-9"}));
    EXPECT_EQ(ids(p.open_orders(btc_eur).value()), std::vector<std::string>{"paper-4"});
    EXPECT_TRUE(p.open_orders(Symbol("ETH", "USDT"))->empty());
}

// ---------- refusals ----------

TEST(PaperRefusal, OrderChecksAndEngineLimits) {
    struct Case {
        const char* what;
        std::function<OrderRequest()> request;
        bool priced;
        ExchangeError::Kind kind;
        const char* display;
    };
    const auto stop = [](OrderType type, bool with_stop) {
        OrderRequest r = limit_order(Side::Buy, "1", "100");
        r.type = type;
        if (with_stop) r.stop_price = dec("90");
        return r;
    };
    const Case cases[] = {
        {"stop-market with stop", [&] { return stop(OrderType::StopMarket, true); }, true,
         ExchangeError::Kind::InvalidOrder, "invalid order: paper exchange supports only market and limit orders"},
        {"stop-limit with stop", [&] { return stop(OrderType::StopLimit, true); }, true,
         ExchangeError::Kind::InvalidOrder, "invalid order: paper exchange supports only market and limit orders"},
        {"stop-market without stop: the order checks come first",
         [&] { return stop(OrderType::StopMarket, false); }, true, ExchangeError::Kind::InvalidOrder,
         "invalid order: stop order requires a stop price"},
        {"no price set", [] { return market_order(Side::Buy, "1"); }, false, ExchangeError::Kind::NotFound,
         "not found: no paper price set for BTC/USDT"},
        {"no price set, but the quantity check comes first", [] { return market_order(Side::Buy, "0"); }, false,
         ExchangeError::Kind::InvalidOrder, "invalid order: quantity must be positive"},
        {"limit without price", [] {
             OrderRequest r = limit_order(Side::Buy, "1", "1");
             r.price.reset();
             return r;
         }, true, ExchangeError::Kind::InvalidOrder, "invalid order: limit order requires a price"},
    };
    for (const auto& c : cases) {
        PaperExchange p = account("0", "0", "0", {{"USDT", "1000"}});
        if (c.priced) {
            EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
        }
        auto r = p.place_order(c.request());
        ASSERT_FALSE(r.ok()) << c.what;
        expect_error(r.error(), c.kind, c.display);
    }
}

std::optional<ExchangeError> failure(const Result<Order>& r) {
    if (r.ok()) return std::nullopt;
    return r.error();
}
std::optional<ExchangeError> failure(const Status& s) {
    if (s.ok()) return std::nullopt;
    return s.error();
}

// An account with history: a resting sell (paper-1) holds 2 BTC, a market buy
// (paper-2) filled, a resting buy (paper-3) was cancelled; their events still
// wait in the queue. Free: USDT 999, BTC 4 (2 locked); "usdt" 7.
PaperExchange lived_in_account() {
    PaperExchange p = account("0", "0", "0", {{"USDT", "1000"}, {"BTC", "5"}, {"usdt", "7"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("1")).ok());
    EXPECT_TRUE(p.place_order(limit_order(Side::Sell, "2", "200")).ok());
    EXPECT_TRUE(p.place_order(market_order(Side::Buy, "1")).ok());
    EXPECT_TRUE(p.place_order(limit_order(Side::Buy, "2", "0.5")).ok());
    EXPECT_TRUE(p.cancel_order(kBtcUsdt, "paper-3").ok());
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    return p;
}

TEST(PaperRefusal, EveryRefusalLeavesTheWholeAccountUnchanged) {
    using Act = std::function<std::optional<ExchangeError>(PaperExchange&)>;
    using Arrange = std::function<void(PaperExchange&)>;
    const auto place = [](OrderRequest r) -> Act {
        return [r](PaperExchange& p) { return failure(p.place_order(r)); };
    };
    const auto cancel = [](const char* id) -> Act {
        return [id](PaperExchange& p) { return failure(p.cancel_order(kBtcUsdt, id)); };
    };
    const auto credit = [](const char* asset, const char* amount) -> Arrange {
        return [=](PaperExchange& p) { EXPECT_TRUE(p.credit_balance(asset, dec(amount)).ok()); };
    };
    const auto with = [](OrderRequest r, const std::function<void(OrderRequest&)>& f) {
        f(r);
        return r;
    };
    const char* kRange = "invalid order: order amount exceeds the decimal range";
    using K = ExchangeError::Kind;
    struct Case {
        const char* what;
        Arrange arrange;
        Act act;
        K kind;
        std::string display;
    };
    const Case cases[] = {
        {"market buy short of quote", {}, place(market_order(Side::Buy, "20")), K::InsufficientBalance,
         "insufficient balance"},
        {"market sell short of free base (2 BTC are locked)", {}, place(market_order(Side::Sell, "5")),
         K::InsufficientBalance, "insufficient balance"},
        {"resting buy short of quote", {}, place(limit_order(Side::Buy, "20", "90")), K::InsufficientBalance,
         "insufficient balance"},
        {"resting sell short of free base", {}, place(limit_order(Side::Sell, "4.5", "150")),
         K::InsufficientBalance, "insufficient balance"},
        {"market without a price", {}, place(market_order(Side::Buy, "1", Symbol("eth", "usdt"))), K::NotFound,
         "not found: no paper price set for ETH/USDT"},
        {"stop order", {},
         place(with(market_order(Side::Buy, "1"), [](OrderRequest& r) {
             r.type = OrderType::StopMarket;
             r.stop_price = dec("1");
         })),
         K::InvalidOrder, "invalid order: paper exchange supports only market and limit orders"},
        {"post-only market", {}, place(with(market_order(Side::Buy, "1"), [](OrderRequest& r) { r.post_only = true; })),
         K::InvalidOrder, "invalid order: post-only order requires a limit price"},
        {"post-only limit that would cross", {},
         place(with(limit_order(Side::Buy, "1", "200"), [](OrderRequest& r) { r.post_only = true; })),
         K::OrderRejected, "order rejected by exchange (code post_only): post-only order would take liquidity"},
        {"zero quantity", {}, place(market_order(Side::Buy, "0")), K::InvalidOrder,
         "invalid order: quantity must be positive"},
        {"notional beyond the decimal range", {}, place(market_order(Side::Buy, kMax)), K::InvalidOrder, kRange},
        {"reserve beyond the decimal range", {}, place(limit_order(Side::Buy, kMax, "2")), K::InvalidOrder, kRange},
        {"fill price beyond the decimal range",
         [](PaperExchange& p) {
             EXPECT_TRUE(p.set_fees(dec("0"), dec("0"), dec("9999")).ok());
             EXPECT_TRUE(p.set_price(kBtcUsdt, dec("50000000000000000000000000000")).ok());
         },
         place(market_order(Side::Buy, "1")), K::InvalidOrder, kRange},
        {"quote credit of a sell beyond the range", credit("USDT", "79228162514264337593543949286"),
         place(market_order(Side::Sell, "1")), K::InvalidOrder, kRange},
        {"base credit of a buy beyond the range: the quote debit must not stick",
         [&](PaperExchange& p) {
             credit("BTC", "79228162514264337593543950235")(p);
             EXPECT_TRUE(p.set_price(kBtcUsdt, dec("1")).ok());
         },
         place(market_order(Side::Buy, "500")), K::InvalidOrder, kRange},
        {"cancel of an unknown id", {}, cancel("paper-99"), K::NotFound, "not found: no open paper order paper-99"},
        {"cancel of a filled order", {}, cancel("paper-2"), K::NotFound, "not found: no open paper order paper-2"},
        {"cancel of a cancelled order", {}, cancel("paper-3"), K::NotFound, "not found: no open paper order paper-3"},
        {"cancel whose release would leave the range", credit("BTC", "79228162514264337593543950330"),
         cancel("paper-1"), K::InvalidOrder, kRange},
    };
    for (const auto& c : cases) {
        PaperExchange p = lived_in_account();
        if (c.arrange) c.arrange(p);
        const AccountState before = state_of(p);
        const auto err = c.act(p);
        ASSERT_TRUE(err.has_value()) << c.what;
        expect_error(*err, c.kind, c.display);
        EXPECT_TRUE(state_of(p) == before) << c.what;
    }
}

// Values that would let the account create money: a price at or below zero
// (a buy paid to take the asset), a negative fee or slippage (a buy below the
// price, a fee that pays), a fee above the whole notional or a slippage of
// the whole price (a sell at zero or below, or a quote balance driven below
// zero), a negative seed. Each is refused where it comes in and changes
// nothing, settings included; the values at each edge are taken.
TEST(PaperRefusal, ValuesThatWouldCreateMoneyAreRefusedAndChangeNothing) {
    using Act = std::function<Status(PaperExchange&)>;
    const auto price = [](const char* v) -> Act {
        return [=](PaperExchange& p) { return p.set_price(kBtcUsdt, dec(v)); };
    };
    const auto new_market_price = [](const char* v) -> Act {
        return [=](PaperExchange& p) { return p.set_price(Symbol("ETH", "USDT"), dec(v)); };
    };
    const auto fees = [](const char* maker, const char* taker, const char* slippage) -> Act {
        return [=](PaperExchange& p) { return p.set_fees(dec(maker), dec(taker), dec(slippage)); };
    };
    const auto credit = [](const char* asset, const char* amount) -> Act {
        return [=](PaperExchange& p) { return p.credit_balance(asset, dec(amount)); };
    };
    struct Case {
        const char* what;
        Act act;
        const char* refusal;  // null: taken
    };
    const Case cases[] = {
        {"zero price", price("0"), "invalid order: price must be above zero, got 0"},
        {"negative zero price", price("-0.00"), "invalid order: price must be above zero, got 0"},
        {"negative price", price("-100"), "invalid order: price must be above zero, got -100"},
        {"negative price of a market not yet priced", new_market_price("-0.5"),
         "invalid order: price must be above zero, got -0.5"},
        {"smallest price", price("0.0000000000000000000000000001"), nullptr},
        {"negative maker fee", fees("-1", "0", "0"), "invalid order: maker_bps must not be negative, got -1"},
        {"negative taker fee", fees("0", "-10000", "0"),
         "invalid order: taker_bps must not be negative, got -10000"},
        {"taker fee above the notional", fees("0", "10000.0001", "0"),
         "invalid order: taker_bps must not exceed 10000, got 10000.0001"},
        {"maker fee above the notional", fees("20000", "0", "0"),
         "invalid order: maker_bps must not exceed 10000, got 20000"},
        {"negative slippage", fees("0", "0", "-0.1"), "invalid order: slippage_bps must not be negative, got -0.1"},
        {"slippage of the whole price", fees("0", "0", "10000"),
         "invalid order: slippage_bps must be below 10000, got 10000"},
        {"slippage beyond the price", fees("0", "0", "1000000"),
         "invalid order: slippage_bps must be below 10000, got 1000000"},
        {"the first refused setting is named", fees("-1", "-2", "-3"),
         "invalid order: maker_bps must not be negative, got -1"},
        {"largest settings", fees("10000", "10000", "9999.9999"), nullptr},
        {"negative zero settings", fees("-0", "-0.0", "-0"), nullptr},
        {"negative seed", credit("USDT", "-5"), "invalid order: balance of \"USDT\" must not be negative, got -5"},
        {"tiny negative seed of a new asset", credit("eth", "-0.00000001"),
         "invalid order: balance of \"eth\" must not be negative, got -0.00000001"},
        {"zero seed", credit("USDT", "0"), nullptr},
    };
    for (const auto& c : cases) {
        PaperExchange p = lived_in_account();
        EXPECT_TRUE(p.set_fees(dec("1"), dec("2"), dec("3")).ok());
        const AccountState before = state_of(p);
        const auto s = c.act(p);
        if (!c.refusal) {
            EXPECT_TRUE(s.ok()) << c.what << ": " << s.error().to_string();
            continue;
        }
        ASSERT_FALSE(s.ok()) << c.what;
        expect_error(s.error(), ExchangeError::Kind::InvalidOrder, c.refusal);
        EXPECT_TRUE(state_of(p) == before) << c.what;
        EXPECT_FALSE(p.price(Symbol("ETH", "USDT")).has_value()) << c.what;
        EXPECT_FALSE(p.balance("eth").has_value()) << c.what;
        EXPECT_EQ(p.maker_bps(), dec("1")) << c.what;
        EXPECT_EQ(p.taker_bps(), dec("2")) << c.what;
        EXPECT_EQ(p.slippage_bps(), dec("3")) << c.what;
        // The settings kept are the ones that apply: 1 BTC bought at 100 x 1.0003, fee 0.02 %.
        auto fill = p.place_order(market_order(Side::Buy, "1"));
        ASSERT_TRUE(fill.ok()) << c.what;
        EXPECT_EQ(fill->average_price, dec("100.03")) << c.what;
    }
}

TEST(PaperRefusal, ARefusedOrderConsumesNoOrderNumber) {
    PaperExchange p = account("0", "0", "0", {{"USDT", "100"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_FALSE(p.place_order(market_order(Side::Buy, "2")).ok());
    EXPECT_EQ(p.place_order(market_order(Side::Buy, "1"))->id, "paper-1");
}

TEST(PaperRefusal, AssetsMatchByteForByte) {
    PaperExchange p = account("0", "0", "0", {{"usdt", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    auto r = p.place_order(market_order(Side::Buy, "1"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ExchangeError::Kind::InsufficientBalance);
    EXPECT_EQ(p.balances().value(), std::vector<Balance>{bal("usdt", "1000")});
}

TEST(PaperRefusal, QueryOfAnUnknownId) {
    PaperExchange p;
    auto r = p.query_order(kBtcUsdt, "paper-1");
    ASSERT_FALSE(r.ok());
    expect_error(r.error(), ExchangeError::Kind::NotFound, "not found: no paper order paper-1");
}

// Orders are found by the exact id text: near-misses of an existing id name no
// order, for a query as for a cancel.
TEST(PaperRefusal, OnlyTheExactIdTextNamesAnOrder) {
    PaperExchange p = account("0", "0", "0", {{"USDT", "1000"}});
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("100")).ok());
    ASSERT_TRUE(p.place_order(limit_order(Side::Buy, "1", "90")).ok());  // paper-1, resting
    ASSERT_TRUE(p.query_order(kBtcUsdt, "paper-1").ok());

    for (const char* id : {"paper-01", "paper-0", "paper-+1", "paper--1", "paper-1 ", " paper-1", "PAPER-1", "paper-",
                           "paper-2", "paper-1x", "paper-18446744073709551617", "paper-18446744073709551616", "1",
                           ""}) {
        SCOPED_TRACE(id);
        auto q = p.query_order(kBtcUsdt, id);
        ASSERT_FALSE(q.ok());
        expect_error(q.error(), ExchangeError::Kind::NotFound, std::string("not found: no paper order ") + id);
        auto c = p.cancel_order(kBtcUsdt, id);
        ASSERT_FALSE(c.ok());
        expect_error(c.error(), ExchangeError::Kind::NotFound, std::string("not found: no open paper order ") + id);
    }
    EXPECT_EQ(p.open_orders(std::nullopt)->size(), 1u);
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "910", "90"));
}

// ---------- market data, seeding, settings ----------

TEST(PaperMarketData, TickerShowsTheSetPrice) {
    PaperExchange p;
    auto missing = p.ticker(kBtcUsdt);
    ASSERT_FALSE(missing.ok());
    expect_error(missing.error(), ExchangeError::Kind::NotFound, "not found: no paper price set for BTC/USDT");

    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("40")).ok());
    EXPECT_TRUE(p.set_price(kBtcUsdt, dec("50")).ok());  // replaces
    const Ticker t = p.ticker(kBtcUsdt).value();
    EXPECT_EQ(t.symbol, kBtcUsdt);
    EXPECT_EQ(t.last, dec("50"));
    EXPECT_EQ(t.bid, dec("50"));
    EXPECT_EQ(t.ask, dec("50"));
    EXPECT_EQ(t.volume, dec("0"));
    EXPECT_EQ(t.timestamp, 0);
    EXPECT_TRUE(p.poll_events().empty());  // setting a price queues nothing
}

TEST(PaperMarketData, NoCandlesNoBookAndSubscriptionsDoNothing) {
    PaperExchange p;
    auto k = p.klines(kBtcUsdt, "1m", 10);
    ASSERT_FALSE(k.ok());
    EXPECT_TRUE(k.error().is_unsupported());
    EXPECT_EQ(k.error().message(), "paper exchange has no historical data; pair it with a live or replay feed");
    auto b = p.order_book(kBtcUsdt, 10);
    ASSERT_FALSE(b.ok());
    EXPECT_TRUE(b.error().is_unsupported());
    EXPECT_EQ(b.error().message(), "paper exchange has no depth feed; pair it with a live or replay feed");
    EXPECT_TRUE(p.subscribe_trades(kBtcUsdt).ok());
    EXPECT_TRUE(p.subscribe_book(kBtcUsdt).ok());
    EXPECT_TRUE(p.subscribe_ticker(kBtcUsdt).ok());
    EXPECT_TRUE(p.poll_events().empty());
    EXPECT_EQ(p.name(), "paper");
    const Venue& v = p;
    EXPECT_EQ(v.name(), "paper");
}

TEST(PaperSeeding, CreditsAddToFreeAndBalancesListInByteOrder) {
    PaperExchange p;
    ASSERT_TRUE(p.credit_balance("eth", dec("1")).ok());
    ASSERT_TRUE(p.credit_balance("USDT", dec("10")).ok());
    ASSERT_TRUE(p.credit_balance("USDT", dec("2.5")).ok());
    ASSERT_TRUE(p.credit_balance("BTC", dec("0")).ok());
    ASSERT_TRUE(p.credit_balance("Z", dec("3")).ok());
    EXPECT_EQ(p.balances().value(),
              (std::vector<Balance>{bal("BTC", "0"), bal("USDT", "12.5"), bal("Z", "3"), bal("eth", "1")}));
    EXPECT_TRUE(p.poll_events().empty());

    auto overflow = p.credit_balance("USDT", dec(kMax));
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(p.balance("USDT"), bal("USDT", "12.5"));
}

TEST(PaperSeeding, BalanceEntryCreatesAZeroEntryOnce) {
    PaperExchange p;
    Balance& e = p.balance_entry("DOT");
    EXPECT_EQ(e, bal("DOT", "0"));
    e.free = dec("4");
    EXPECT_EQ(p.balance_entry("DOT"), bal("DOT", "4"));
    EXPECT_EQ(p.balances()->size(), 1u);
}

TEST(PaperSettings, BasisPointsAsAFraction) {
    EXPECT_EQ(bps_to_fraction(dec("25")), dec("0.0025"));
    EXPECT_EQ(bps_to_fraction(dec("-10")), dec("-0.001"));
    EXPECT_EQ(bps_to_fraction(dec("0")), dec("0"));
    EXPECT_EQ(bps_to_fraction(dec(kMax)), dec("7922816251426433759354395.0335"));
}

}  // namespace
}  // namespace olvane
