// Upbit order entry: the parameters each order sends, what the order API
// cannot carry, and the order object read back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "exchanges/upbit_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Drives the client with scripted venue replies and checks both directions: the exact request an
// order or listing produces, and the order or error a reply turns into. The table tests build a
// new client for each row but keep the fixture's one script, and replies are used up in the order
// they were queued, so each must be queued before the call it answers. The reply in this constant
// has no identifier, so a client_order_id found in the result has to come from the request.
constexpr std::string_view kOrder = R"({"uuid":"u1","side":"bid","ord_type":"limit","price":"100","state":"wait"})";

TEST_F(UpbitTest, OrderParametersFollowTheOrderKind) {
    // `request` is a callable so that a row can change fields after limit or market has built the
    // order. `body` is the expected JSON without the identifier, which is not known until the
    // order has been placed.
    struct Case {
        const char* what;
        std::function<OrderRequest()> request;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"limit FOK", [] {
             // The price "100.10" goes out as "100.1": the trailing zero is dropped. Bodies are
             // compared as text, so the order of keys and the spelling of numbers count.
             OrderRequest r = limit(Side::Buy, "1.5", "100.10", btc_krw());
             r.time_in_force = TimeInForce::Fok;
             return r;
         },
         R"({"market":"KRW-BTC","side":"bid","ord_type":"limit","volume":"1.5","price":"100.1","time_in_force":"fok"})"},
        {"market sell", [] { return market(Side::Sell, "0.25", btc_krw()); },
         R"({"market":"KRW-BTC","side":"ask","ord_type":"market","volume":"0.25"})"},
        {"market sell IOC goes as GTC", [] {
             // The expected body has no time_in_force: IOC on a market sell is accepted and left
             // out, whereas FOK on one is refused in the next test. The pair also shows the quote
             // coming first when it is not KRW.
             OrderRequest r = market(Side::Sell, "0.25", Symbol("ETH", "BTC"));
             r.time_in_force = TimeInForce::Ioc;
             return r;
         },
         R"({"market":"BTC-ETH","side":"ask","ord_type":"market","volume":"0.25"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make();
        // The same reply serves the sell rows although it describes a limit buy, because only the
        // client_order_id of the result is checked.
        http->ok(std::string(kOrder));
        const auto placed = client->place_order(c.request());
        ASSERT_TRUE(placed) << placed.error().to_string();
        // Every order carries an identifier, made up where the caller gave none,
        // and the placed order returns it also when the reply leaves it out.
        ASSERT_TRUE(placed->client_order_id.has_value());
        // Only the prefix can be fixed here; the rest is generated, so the expected body below
        // takes the identifier from the result.
        EXPECT_EQ(placed->client_order_id->rfind("olex-", 0), 0u);
        std::string body = c.body;
        // size() - 1 is the index of the closing brace, so the member goes in just before it:
        // {"volume":"0.25"} would become {"volume":"0.25","identifier":"olex-..."}. Comparing
        // whole bodies then proves that the returned identifier is the one that was sent.
        body.insert(body.size() - 1, R"(,"identifier":")" + *placed->client_order_id + "\"");
        EXPECT_EQ(*http->last().body, body);
    }
    auto client = make();
    OrderRequest named = limit(Side::Buy, "1", "100", btc_krw());
    // An identifier given by the caller must pass through unchanged, both into the request and
    // into the placed order.
    named.client_order_id = "mine-1";
    http->ok(R"({"uuid":"u1","side":"bid","ord_type":"limit","price":"100","state":"wait","identifier":"mine-1"})");
    const auto placed = client->place_order(named);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->client_order_id, "mine-1");
    EXPECT_EQ(nlohmann::json::parse(*http->last().body).at("identifier"), "mine-1");
}

// No reply is queued here, because place_order has to return its error before it reaches the
// transport. Rows that break two rules at once fix which check comes first.
TEST_F(UpbitTest, WhatTheOrderApiCannotCarryIsRefusedBeforeSending) {
    const std::string kNotOnPath = "cannot be expressed on this order path";
    struct Case {
        const char* what;
        std::function<OrderRequest()> request;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        // The order's own values are checked before the venue's refusals.
        {"validation before the stop refusal", [] {
             OrderRequest r = limit(Side::Buy, "0", "100", btc_krw());
             r.type = OrderType::StopLimit;
             return r;
         },
         Kind::InvalidOrder, "quantity must be positive"},
        {"stop limit", [] {
             // A stop price is given, so the refusal is about the order type itself and not about
             // a missing trigger.
             OrderRequest r = limit(Side::Buy, "1", "100", btc_krw());
             r.type = OrderType::StopLimit;
             r.stop_price = dec("99");
             return r;
         },
         Kind::Venue,
         "Upbit: trigger (stop) orders are not implemented on this path;                  sending one without "
         "its trigger price would execute immediately                  instead of resting"},
        {"stop market", [] {
             OrderRequest r = market(Side::Sell, "1", btc_krw());
             r.type = OrderType::StopMarket;
             r.stop_price = dec("90");
             return r;
         },
         Kind::Venue, "trigger (stop) orders"},
        {"zero quantity", [] { return limit(Side::Buy, "0", "100", btc_krw()); }, Kind::InvalidOrder,
         "quantity must be positive"},
        {"zero price", [] { return limit(Side::Buy, "1", "0", btc_krw()); }, Kind::InvalidOrder,
         "price must be positive"},
        {"post-only before reduce-only", [] {
             // Both flags are refused on their own, so expecting the post_only text pins the order
             // of the two checks. The reduce-only row below covers the other flag alone.
             OrderRequest r = limit(Side::Buy, "1", "100", btc_krw());
             r.post_only = true;
             r.reduce_only = true;
             return r;
         },
         Kind::Venue, "Upbit: post_only " + kNotOnPath + " (Upbit's order API carries no post-only flag)"},
        {"self-trade prevention", [] {
             OrderRequest r = limit(Side::Buy, "1", "100", btc_krw());
             r.stp = SelfTradePrevention::ExpireMaker;
             return r;
         },
         Kind::Venue, "a self-trade-prevention policy " + kNotOnPath + " (Upbit's order API carries no STP field)"},
        {"reduce-only", [] {
             OrderRequest r = limit(Side::Sell, "1", "100", btc_krw());
             r.reduce_only = true;
             return r;
         },
         Kind::Venue, "reduce_only " + kNotOnPath + " (Upbit is spot-only and has no positions to reduce)"},
        {"market FOK", [] {
             // FOK is refused rather than left out as IOC is: dropping it would lose the caller's
             // all-or-nothing condition without a word.
             OrderRequest r = market(Side::Sell, "1", btc_krw());
             r.time_in_force = TimeInForce::Fok;
             return r;
         },
         Kind::Venue, "(Upbit accepts time_in_force only on a limit order)"},
        // The venue's market buy spends a quote total; a base quantity in it
        // would be refused or buy a different amount.
        {"market buy of a base quantity", [] { return market(Side::Buy, "0.01", btc_krw()); }, Kind::Venue,
         "send a limit buy with an IOC time-in-force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make();
        const auto refused = client->place_order(c.request());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), c.kind);
        // Only refusals on the venue's behalf carry the "unsupported" code checked here; for an
        // invalid order the kind and the text are enough.
        if (c.kind == Kind::Venue) {
            EXPECT_EQ(refused.error().code(), "unsupported");
        }
        // The text is matched as a substring, spacing included, so a row may give just the telling
        // part of a message.
        EXPECT_NE(refused.error().to_string().find(c.text), std::string::npos) << refused.error().to_string();
        // The script is shared by the rows, so one request sent by an earlier row would make this
        // fail for the later ones too.
        EXPECT_TRUE(http->requests.empty());
    }
}

TEST_F(UpbitTest, OrderObjectsReadIntoOrders) {
    struct Case {
        std::string body;
        // "market", "price" and "best" read as Market. A reply without ord_type reads as Limit, as
        // the first two rows show.
        OrderType type;
        // The state decides where it is final: "done" is Filled and "cancel" is Canceled, even
        // with a fill. For "wait" the executed volume decides: "0.005" of "0.01" is
        // PartiallyFilled and "0" is New. A reply with no state at all is judged by its fill too,
        // so 0.5 of 1 is PartiallyFilled.
        OrderStatus status;
        // Empty for each Market row, even where the reply has "0" or a quote total in `price`, and
        // for a limit order whose price is null.
        std::optional<Decimal> price;
        // Taken from `volume`, except for a buy sized by its quote total, where it equals the
        // executed volume: price "50000", volume null and executed_volume "0.0015" give a quantity
        // of 0.0015.
        Decimal quantity;
        // Comes from executed_volume and is zero when the reply lacks that field, as in the
        // "watch" row. JSON numbers and text are both accepted.
        Decimal filled;
    };
    const std::vector<Case> cases = {
        {R"({"uuid":"u","side":"bid","state":"watch","price":"100","volume":"1"})", OrderType::Limit, OrderStatus::New,
         dec("100"), dec("1"), Decimal()},
        {R"({"uuid":"u","side":"bid","price":null,"volume":1,"executed_volume":0.5})", OrderType::Limit,
         OrderStatus::PartiallyFilled, std::nullopt, dec("1"), dec("0.5")},
        // "wait" is the venue's only open state, before and after a part fill.
        {R"({"uuid":"u","side":"ask","ord_type":"limit","state":"wait","price":"140000000","volume":"0.01",)"
         R"("remaining_volume":"0.005","executed_volume":"0.005","trades_count":1})",
         OrderType::Limit, OrderStatus::PartiallyFilled, dec("140000000"), dec("0.01"), dec("0.005")},
        {R"({"uuid":"u","side":"ask","ord_type":"limit","state":"wait","price":"140000000","volume":"0.01",)"
         R"("remaining_volume":"0.01","executed_volume":"0","trades_count":0})",
         OrderType::Limit, OrderStatus::New, dec("140000000"), dec("0.01"), Decimal()},
        {R"({"uuid":"u","side":"ask","ord_type":"market","state":"done","price":"0","volume":"2",)"
         R"("executed_volume":"2"})",
         OrderType::Market, OrderStatus::Filled, std::nullopt, dec("2"), dec("2")},
        {R"({"uuid":"u","side":"bid","ord_type":"limit","state":"cancel","price":"5","volume":"3",)"
         R"("executed_volume":"1.25"})",
         OrderType::Limit, OrderStatus::Canceled, dec("5"), dec("3"), dec("1.25")},
        // A market buy placed elsewhere, sized in KRW: `price` holds the quote
        // total, no price, and it reads as the base it bought. The venue ends
        // one that traded with "cancel" when the residue buys no more.
        {R"({"uuid":"u","side":"bid","ord_type":"price","state":"done","price":"50000","volume":null,)"
         R"("executed_volume":"0.0015"})",
         OrderType::Market, OrderStatus::Filled, std::nullopt, dec("0.0015"), dec("0.0015")},
        {R"({"uuid":"9ca023a5-851b-4fec-9f0a-48cd83c2eaae","side":"bid","ord_type":"price","price":"10000",)"
         R"("state":"cancel","market":"KRW-BTC","created_at":"2024-06-13T10:28:36+09:00","volume":null,)"
         R"("remaining_volume":null,"reserved_fee":"5","remaining_fee":"0.00000000373","paid_fee":"4.99999999627",)"
         R"("locked":"0.00746000373","executed_volume":"0.0001","trades_count":1})",
         OrderType::Market, OrderStatus::Canceled, std::nullopt, dec("0.0001"), dec("0.0001")},
        // A best-price order takes the best price at once, as a market order;
        // a best buy's `price` is its quote total too, and it is sized by it.
        {R"({"uuid":"u","side":"bid","ord_type":"best","time_in_force":"ioc","state":"done","price":"50000",)"
         R"("volume":null,"executed_volume":"0.001"})",
         OrderType::Market, OrderStatus::Filled, std::nullopt, dec("0.001"), dec("0.001")},
        // A best-price sell is sized in the base as any sell.
        {R"({"uuid":"u","side":"ask","ord_type":"best","time_in_force":"ioc","state":"cancel","price":null,)"
         R"("volume":"0.002","executed_volume":"0.001"})",
         OrderType::Market, OrderStatus::Canceled, std::nullopt, dec("0.002"), dec("0.001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto client = make();
        http->ok(c.body);
        const auto order = client->query_order(btc_krw(), "u");
        ASSERT_TRUE(order) << order.error().to_string();
        // The symbol has to come from the query's argument, since a reply here may carry no
        // market.
        EXPECT_EQ(order->symbol, btc_krw());
        EXPECT_EQ(order->order_type, c.type);
        EXPECT_EQ(order->status, c.status);
        EXPECT_EQ(order->price, c.price);
        EXPECT_EQ(order->quantity, c.quantity);
        EXPECT_EQ(order->filled_quantity, c.filled);
        // These replies have no identifier, and reading an order does not make one up as placing
        // it does.
        EXPECT_EQ(order->client_order_id, std::nullopt);
        // Stays empty even for filled orders: it is not worked out from a quote total and the
        // executed volume.
        EXPECT_EQ(order->average_price, std::nullopt);
    }
    auto client = make();
    // The replies answer the three queries below in turn. The first has neither state nor volume
    // and still reads. The second fails because sides are matched by case, and the third because a
    // state that is present but unknown is an error, unlike an absent one.
    http->ok(R"({"uuid":"u","side":"bid","identifier":"mine"})").ok(R"({"uuid":"u","side":"BID"})");
    http->ok(R"({"uuid":"u","side":"ask","state":"trade"})");
    EXPECT_EQ(client->query_order(btc_krw(), "u")->client_order_id, "mine");
    const auto side = client->query_order(btc_krw(), "u");
    ASSERT_FALSE(side);
    EXPECT_NE(side.error().to_string().find("unknown side"), std::string::npos);
    const auto state = client->query_order(btc_krw(), "u");
    ASSERT_FALSE(state);
    EXPECT_NE(state.error().to_string().find("unknown state"), std::string::npos);
    // A price that is there must read: never silently no price.
    http->ok(R"({"uuid":"u","side":"bid","ord_type":"limit","state":"wait","price":"1O0","volume":"1"})");
    // The price has a letter O between its digits, not a zero. The error must name the field that
    // failed.
    EXPECT_NE(client->query_order(btc_krw(), "u").error().to_string().find("in field `price`"), std::string::npos);
}

TEST_F(UpbitTest, OpenOrdersTakeTheAskedSymbolOrEachEntrysMarket) {
    // The second market has no hyphen and is in lower case, to show what happens to a code that
    // does not split into quote and base.
    const std::string list = R"([{"uuid":"a","side":"bid","market":"KRW-ETH","state":"wait"},)"
                             R"({"uuid":"b","side":"ask","market":"btc","state":"wait"}])";
    auto client = make();
    // The same list answers both listings, so a difference in symbols can come only from the
    // argument. Two entries are fewer than a full page, so each listing takes a single request.
    http->ok(list).ok(list);
    const auto all = client->open_orders(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_EQ(http->requests[0].url, "https://api.upbit.com/v1/orders/open?state=wait&page=1&limit=100");
    ASSERT_EQ(all->size(), 2U);
    // "KRW-ETH" splits into quote KRW and base ETH. "btc" becomes the base in upper case with an
    // empty quote, and the listing still succeeds.
    EXPECT_EQ((*all)[0].symbol, Symbol("ETH", "KRW"));
    EXPECT_EQ((*all)[1].symbol.base, "BTC");
    EXPECT_EQ((*all)[1].symbol.quote, "");

    const auto mine = client->open_orders(btc_krw());
    ASSERT_TRUE(mine);
    EXPECT_EQ(http->requests[1].url, "https://api.upbit.com/v1/orders/open?state=wait&market=KRW-BTC&page=1&limit=100");
    // The token signs the SHA-512 of the query exactly as it stands in the URL after "?", so both
    // must use the same parameters in the same order. Index 1 is this call's request; the listing
    // above made request 0.
    EXPECT_EQ(claims(1)["query_hash"], sha512_hex("state=wait&market=KRW-BTC&page=1&limit=100"));
    // The symbol asked for replaces each entry's own market, even where the reply says "KRW-ETH".
    EXPECT_EQ((*mine)[0].symbol, btc_krw());
    EXPECT_EQ((*mine)[1].symbol, btc_krw());

    // The listing reads each order as query_order does: a market buy by the
    // base it has bought, a part fill as such.
    http->ok(R"([{"uuid":"m","side":"bid","ord_type":"price","price":"10000","state":"wait","market":"KRW-BTC",)"
             R"("volume":null,"remaining_volume":null,"executed_volume":"0.0001","trades_count":1},)"
             R"({"uuid":"p","side":"bid","ord_type":"limit","price":"100000000","state":"wait","market":"KRW-BTC",)"
             R"("volume":"0.01","remaining_volume":"0.005","executed_volume":"0.005","trades_count":2}])");
    const auto part = client->open_orders(btc_krw());
    ASSERT_TRUE(part) << part.error().to_string();
    ASSERT_EQ(part->size(), 2U);
    EXPECT_EQ((*part)[0].quantity, dec("0.0001"));
    EXPECT_EQ((*part)[0].filled_quantity, dec("0.0001"));
    // The quantity equals the filled quantity here, yet the order is not Filled: it is still in
    // "wait", and a fill in that state reads as partial.
    EXPECT_EQ((*part)[0].status, OrderStatus::PartiallyFilled);
    EXPECT_EQ((*part)[1].quantity, dec("0.01"));
    EXPECT_EQ((*part)[1].filled_quantity, dec("0.005"));
    EXPECT_EQ((*part)[1].status, OrderStatus::PartiallyFilled);

    // The first reply is an object where an array is expected, the second has a good order
    // followed by one with an unknown side, and the third is for balances, which needs an array as
    // well.
    http->ok(R"({"orders":[]})").ok(R"([{"uuid":"a","side":"bid"},{"uuid":"b","side":"sideways"}])")
        .ok(R"({"currency":"KRW"})");
    const auto shape = client->open_orders(std::nullopt);
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.error().text(), "missing orders");
    EXPECT_FALSE(client->open_orders(std::nullopt));  // no partial list
    const auto accounts = client->balances();
    ASSERT_FALSE(accounts);
    EXPECT_EQ(accounts.error().text(), "missing accounts");
}

// The venue answers a page of at most 100 open orders: every page is read,
// up to the first that is not full.
TEST_F(UpbitTest, OpenOrdersFollowEveryPage) {
    // Numbers the orders from `first`, so page(100, 100) holds u100 to u199 and a skipped,
    // repeated or misplaced page would show.
    const auto page = [](int first, int count) {
        nlohmann::json orders = nlohmann::json::array();
        for (int i = first; i < first + count; ++i)
            orders.push_back({{"uuid", "u" + std::to_string(i)}, {"side", "bid"}, {"ord_type", "limit"},
                              {"price", "100"}, {"state", "wait"}, {"market", "KRW-BTC"}, {"volume", "1"}});
        return orders.dump();
    };
    auto client = make();
    // Two full pages and one of a single order: the short third page ends the listing, with 100 +
    // 100 + 1 = 201 orders.
    http->ok(page(0, 100)).ok(page(100, 100)).ok(page(200, 1));
    const auto all = client->open_orders(std::nullopt);
    ASSERT_TRUE(all) << all.error().to_string();
    ASSERT_EQ(all->size(), 201u);
    // The last id shows that pages are appended in the order they were fetched.
    EXPECT_EQ(all->back().id, "u200");
    ASSERT_EQ(http->requests.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Pages count from 1 while requests are indexed from 0. The page number is part of the
        // signed query, so each request needs a token with its own hash.
        const std::string query = "state=wait&page=" + std::to_string(i + 1) + "&limit=100";
        EXPECT_EQ(http->requests[i].url, "https://api.upbit.com/v1/orders/open?" + query);
        EXPECT_EQ(claims(i)["query_hash"], sha512_hex(query));
    }
    // A full last page costs one more request, answered empty.
    http->requests.clear();
    // The request list was cleared above so that the count below covers this listing alone. With
    // exactly 100 orders, the client cannot tell from the first page that it was the last.
    http->ok(page(0, 100)).ok("[]");
    ASSERT_EQ(client->open_orders(btc_krw())->size(), 100u);
    EXPECT_EQ(http->requests.size(), 2u);
    // A bad page fails the whole listing.
    http->ok(page(0, 100)).ok(R"({"error":{"name":"x"}})");
    // The 100 orders already read are dropped: an error object on the second page is not an array,
    // so the caller gets the error and no short list that looks complete.
    EXPECT_EQ(client->open_orders(std::nullopt).error().text(), "missing orders");
}

}  // namespace
}  // namespace olvane::testing
