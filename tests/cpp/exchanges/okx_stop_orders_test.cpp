// OKX stop orders, which rest as algo orders in a book of their own: placed,
// cancelled, queried and listed there, an unknown id tried in the plain book
// first; and every page of the open-order listings.
#include <gtest/gtest.h>

#include <string>

#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// An algo order as the venue lists and reports it ("Get algo order details",
// "Get algo order list"), most fields as documented, `changes` applied.
json venue_algo_order(json changes = json::object()) {
    // The base record is a live take-profit order with trigger 10000 and order price "-1", so
    // unchanged it reads as a stop-market order for 10. Tests pass just the fields in which their
    // case differs.
    json o{{"activePx", ""},       {"actualPx", ""},          {"actualSide", ""},     {"actualSz", "0"},
           {"algoClOrdId", ""},    {"algoId", "681096944655273984"}, {"attachAlgoOrds", json::array()},
           {"cTime", "1708679675244"}, {"ccy", ""},           {"clOrdId", ""},        {"closeFraction", ""},
           {"failCode", ""},       {"instId", "BTC-USDT"},    {"instType", "SPOT"},   {"last", "50962.7"},
           {"lever", ""},          {"linkedOrd", {{"ordId", ""}}}, {"ordId", ""},     {"ordIdList", json::array()},
           {"ordPx", ""},          {"ordType", "conditional"}, {"posSide", "net"},    {"reduceOnly", "false"},
           {"side", "buy"},        {"slOrdPx", ""},           {"slTriggerPx", ""},    {"slTriggerPxType", ""},
           {"state", "live"},      {"sz", "10"},              {"tag", ""},            {"tdMode", "cash"},
           {"tgtCcy", ""},         {"tpOrdPx", "-1"},         {"tpTriggerPx", "10000"}, {"tpTriggerPxType", "last"},
           {"triggerPx", ""},      {"triggerPxType", ""},     {"triggerTime", ""},    {"uTime", "1708679675245"}};
    // Replaces or adds top-level keys whole, without merging nested objects. It cannot remove a
    // key: a null is stored as null, so a test that needs a field absent has to erase it
    // afterwards.
    for (auto it = changes.begin(); it != changes.end(); ++it) o[it.key()] = it.value();
    return o;
}

// The item the venue returns for an accepted algo order, used here as the reply both to placing
// and to cancelling one. An "sCode" of "0" marks the item itself as successful.
json algo_placed(std::string_view algo_id, std::string_view algo_cl_ord_id = "") {
    return json::array({{{"algoId", algo_id}, {"clOrdId", ""}, {"algoClOrdId", algo_cl_ord_id}, {"sCode", "0"},
                         {"sMsg", ""}, {"tag", ""}}});
}

// An open limit order in the plain book, told apart by id alone. Its instrument stays BTC-USDT
// even where a swap client reads it, so the listing tests check ids and counts.
json plain_order(std::string ord_id) {
    return json{{"instType", "SPOT"}, {"instId", "BTC-USDT"}, {"ordId", std::move(ord_id)}, {"clOrdId", ""},
                {"side", "buy"},      {"ordType", "limit"},   {"state", "live"},           {"sz", "1"},
                {"accFillSz", "0"},   {"px", "100"},          {"avgPx", ""}};
}

constexpr std::string_view kGone = "Order cancellation failed as the order has been filled, canceled or does not exist";

// The tests below share a routing rule: the client remembers stop ids in stop_ids and sends calls
// for those straight to the algo book, while other ids go to the plain book first. Many request
// counts and reply orders here depend on it.
class OkxStopOrdersTest : public OkxTest {};

TEST_F(OkxStopOrdersTest, EveryStopKindThroughItsLife) {
    struct Case {
        MarketKind kind;
        OrderType type;
        std::string expected;  // the algo order sent, without its client order id
        json listed;           // the venue's record of it
    };
    // A stop-market order is sent with "-1" as the price of its stop leg, a stop-limit with its
    // real price 94. Spot uses "cash" and swaps "cross", and just the spot stop-market sends
    // "tgtCcy". The listed records blank the take-profit leg of the base record so that the stop
    // leg decides.
    const Case cases[] = {
        {MarketKind::Spot, OrderType::StopMarket,
         R"({"instId":"BTC-USDT","ordType":"conditional","side":"sell","slOrdPx":"-1","slTriggerPx":"95",)"
         R"("sz":"2","tdMode":"cash","tgtCcy":"base_ccy"})",
         {{"side", "sell"}, {"sz", "2"}, {"slTriggerPx", "95"}, {"slOrdPx", "-1"}, {"tpTriggerPx", ""},
          {"tpOrdPx", ""}}},
        {MarketKind::Spot, OrderType::StopLimit,
         R"({"instId":"BTC-USDT","ordType":"conditional","side":"sell","slOrdPx":"94","slTriggerPx":"95",)"
         R"("sz":"2","tdMode":"cash"})",
         {{"side", "sell"}, {"sz", "2"}, {"slTriggerPx", "95"}, {"slOrdPx", "94"}, {"tpTriggerPx", ""},
          {"tpOrdPx", ""}}},
        {MarketKind::UsdMFutures, OrderType::StopMarket,
         R"({"instId":"BTC-USDT-SWAP","ordType":"conditional","side":"sell","slOrdPx":"-1","slTriggerPx":"95",)"
         R"("sz":"2","tdMode":"cross"})",
         {{"instId", "BTC-USDT-SWAP"}, {"instType", "SWAP"}, {"tdMode", "cross"}, {"side", "sell"}, {"sz", "2"},
          {"slTriggerPx", "95"}, {"slOrdPx", "-1"}, {"tpTriggerPx", ""}, {"tpOrdPx", ""}}},
        {MarketKind::UsdMFutures, OrderType::StopLimit,
         R"({"instId":"BTC-USDT-SWAP","ordType":"conditional","side":"sell","slOrdPx":"94","slTriggerPx":"95",)"
         R"("sz":"2","tdMode":"cross"})",
         {{"instId", "BTC-USDT-SWAP"}, {"instType", "SWAP"}, {"tdMode", "cross"}, {"side", "sell"}, {"sz", "2"},
          {"slTriggerPx", "95"}, {"slOrdPx", "94"}, {"tpTriggerPx", ""}, {"tpOrdPx", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Starting from zero lets the indices below be read as this case's steps: 0 places, 1
        // queries, 2 to 4 list the plain, conditional and oco orders, and 5 cancels, six in all.
        http->requests.clear();
        auto client = make({.kind = c.kind});
        OrderRequest r = c.type == OrderType::StopLimit ? limit(Side::Sell, "2", "94") : market(Side::Sell, "2");
        r.type = c.type;
        r.stop_price = dec("95");
        // The client makes up the algoClOrdId itself, so no reply prepared in advance could
        // contain it. The responder reads it from the request and echoes it back.
        http->responder = [](const HttpRequest& request) -> Result<HttpResponse> {
            const json sent = json::parse(*request.body);
            return HttpResponse{200, {}, okx_ok(algo_placed("681096944655273984", sent.at("algoClOrdId").get<std::string>()))};
        };
        const Result<Order> placed = client->place_order(r);
        // Cleared so that the following calls are answered from the queued replies again.
        http->responder = {};
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(path_of(http->last()), "/api/v5/trade/order-algo");
        // The generated id is taken from the request and removed before the comparison, as the
        // expected text cannot predict it. It must then come back on the placed order.
        const std::string made = last_body().at("algoClOrdId");
        EXPECT_EQ(without_made_id(last_body(), "algoClOrdId"), json::parse(c.expected));
        EXPECT_EQ(placed->id, "681096944655273984");
        EXPECT_EQ(placed->client_order_id, made);
        EXPECT_EQ(placed->order_type, c.type);

        // Its id is queried, listed and cancelled in the algo book, at once.
        json listed = venue_algo_order(c.listed);
        // The venue's record must carry the generated id too, or the queried order would differ
        // from the expected one below.
        listed["algoClOrdId"] = made;
        http->ok(okx_ok(json::array({listed})));
        const Result<Order> queried = client->query_order(btc_usdt(), placed->id);
        ASSERT_TRUE(queried) << queried.error().to_string();
        EXPECT_EQ(path_of(http->last()), "/api/v5/trade/order-algo");
        EXPECT_EQ(query_of(http->last()), "algoId=681096944655273984");
        // Price 94 is present just for the stop-limit order; for the market kind the "-1" must
        // become no price at all. Nothing is filled, so there is no average price, and 95 is the
        // stop price.
        EXPECT_EQ(*queried, (Order{placed->id, made, btc_usdt(), Side::Sell, c.type, OrderStatus::New, dec("2"),
                                   dec("0"), c.type == OrderType::StopLimit ? std::optional(dec("94")) : std::nullopt,
                                   std::nullopt, dec("95")}));

        // The replies are used in request order: the plain book, conditional orders, then oco
        // orders. The first two hold one order each and the last none, which makes a list of two
        // with the plain order first.
        http->ok(okx_ok(json::array({plain_order("111")}))).ok(okx_ok(json::array({listed}))).ok(okx_ok(json::array()));
        const auto open = client->open_orders(std::nullopt);
        ASSERT_TRUE(open) << open.error().to_string();
        ASSERT_EQ(open->size(), 2u);
        EXPECT_EQ(open->at(0).id, "111");
        EXPECT_EQ(open->at(0).order_type, OrderType::Limit);
        // Listing and querying must turn the same record into an equal order.
        EXPECT_EQ(open->at(1), *queried);
        const std::string inst = c.kind == MarketKind::Spot ? "SPOT" : "SWAP";
        EXPECT_EQ(path_of(http->requests.at(3)), "/api/v5/trade/orders-algo-pending");
        EXPECT_EQ(query_of(http->requests.at(3)), "ordType=conditional&instType=" + inst + "&limit=100");
        EXPECT_EQ(query_of(http->requests.at(4)), "ordType=oco&instType=" + inst + "&limit=100");

        http->ok(okx_ok(json::array({{{"algoClOrdId", made}, {"algoId", placed->id}, {"clOrdId", ""}, {"sCode", "0"},
                                      {"sMsg", ""}, {"tag", ""}}})));
        ASSERT_TRUE(client->cancel_order(btc_usdt(), placed->id));
        EXPECT_EQ(path_of(http->last()), "/api/v5/trade/cancel-algos");
        // The cancel body is a list even for a single order, and it names the instrument in the
        // client's own market form.
        EXPECT_EQ(*http->last().body, std::string(R"([{"algoId":"681096944655273984","instId":")") +
                                          (c.kind == MarketKind::Spot ? "BTC-USDT" : "BTC-USDT-SWAP") + R"("}])");
        EXPECT_EQ(http->requests.size(), 6u);  // no plain-book request on the way
    }
}

TEST_F(OkxStopOrdersTest, AnUnknownIdTriesThePlainBookFirst) {
    // A stop placed by another program: the plain book answers not found.
    auto client = make();
    // The envelope only says "1", operation failed; it is the item's code 51400 that makes this a
    // not found and lets the cancel go on to the algo book.
    http->ok(okx_envelope("1", "Operation failed.", json::array({okx_result("681096944655273984", "51400", kGone)})))
        .ok(okx_ok(algo_placed("681096944655273984")));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "681096944655273984"));
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v5/trade/cancel-order");
    EXPECT_EQ(path_of(http->requests[1]), "/api/v5/trade/cancel-algos");

    // A new client does not have the id in its own memory, so its first query has to try the plain
    // book again. The request log belongs to the shared http and is cleared by hand.
    auto other = make();
    http->requests.clear();
    // For a query, not found arrives as the envelope's own code 51603, not in an item as it does
    // for a cancel. Both forms must lead to the algo book.
    http->ok(okx_envelope("51603", "Order does not exist", json::array()))
        .ok(okx_ok(json::array({venue_algo_order()})));
    const Result<Order> queried = other->query_order(btc_usdt(), "681096944655273984");
    ASSERT_TRUE(queried) << queried.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/api/v5/trade/order");
    EXPECT_EQ(query_of(http->requests[1]), "algoId=681096944655273984");
    // A take-profit order without an order price triggers a market order.
    EXPECT_EQ(queried->order_type, OrderType::StopMarket);
    EXPECT_EQ(queried->quantity, dec("10"));
    // Known from now on: the next call goes straight to the algo book.
    http->ok(okx_ok(json::array({venue_algo_order({{"state", "canceled"}})})));
    // The successful query above stored the id, so this one adds a single request and the total
    // rises from two to three.
    EXPECT_EQ(other->query_order(btc_usdt(), "681096944655273984")->status, OrderStatus::Canceled);
    EXPECT_EQ(http->requests.size(), 3u);

    // A plain order costs one request; an id neither book knows is the plain
    // book's not found.
    http->requests.clear();
    http->ok(okx_ok(json::array({plain_order("5")})));
    EXPECT_EQ(other->query_order(btc_usdt(), "5")->id, "5");
    http->ok(okx_ok(json::array({okx_result("5")})));
    ASSERT_TRUE(other->cancel_order(btc_usdt(), "5"));
    // One request for the query and one for the cancel: an order found in the plain book never
    // touches the algo book.
    EXPECT_EQ(http->requests.size(), 2u);
    // Here the plain book answers with an empty list and the algo book with 51603. The caller gets
    // the text about "order 6" from the plain lookup, not the algo book's message.
    http->ok(okx_ok(json::array())).ok(okx_envelope("51603", "Order does not exist", json::array()));
    EXPECT_EQ(other->query_order(btc_usdt(), "6").error(), ExchangeError::not_found("order 6"));
    // A failure of the plain book that is no "not found" is not taken to the algo book.
    http->requests.clear();
    http->ok(okx_envelope("50113", "Invalid Sign", json::array()));
    // Moving on after an authentication failure would cost a second request and could hide the
    // real cause, so the error is returned as it is.
    EXPECT_EQ(other->cancel_order(btc_usdt(), "7").error().kind(), Kind::AuthenticationFailed);
    EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(OkxStopOrdersTest, AlgoRecordTables) {
    struct Case {
        json changes;
        OrderType type;
        OrderStatus status;
        std::optional<std::string> price;
    };
    // Each row changes the take-profit base record. A leg priced "-1" gives a stop-market order, a
    // real price a stop-limit one. With both legs set, as in the oco row, the take-profit price
    // 11000 decides. A paused order still counts as New, and both failed states as Rejected. An
    // empty size is accepted, as the last row shows.
    const Case cases[] = {
        {{{"slTriggerPx", "95"}, {"slOrdPx", "-1"}, {"tpTriggerPx", ""}}, OrderType::StopMarket, OrderStatus::New,
         std::nullopt},
        {{{"slTriggerPx", "95"}, {"slOrdPx", "94"}, {"state", "pause"}}, OrderType::StopLimit, OrderStatus::New, "94"},
        {{{"tpOrdPx", "11000"}}, OrderType::StopLimit, OrderStatus::New, "11000"},
        {{{"state", "effective"}, {"actualSz", "10"}, {"actualPx", "10001"}}, OrderType::StopMarket,
         OrderStatus::Filled, std::nullopt},
        {{{"state", "partially_effective"}}, OrderType::StopMarket, OrderStatus::PartiallyFilled, std::nullopt},
        {{{"state", "order_failed"}}, OrderType::StopMarket, OrderStatus::Rejected, std::nullopt},
        {{{"state", "partially_failed"}}, OrderType::StopMarket, OrderStatus::Rejected, std::nullopt},
        {{{"ordType", "oco"}, {"tpOrdPx", "11000"}, {"slTriggerPx", "9"}, {"slOrdPx", "-1"}}, OrderType::StopLimit,
         OrderStatus::New, "11000"},
        {{{"ordType", "trigger"}, {"triggerPx", "100"}, {"ordPx", "-1"}}, OrderType::StopMarket, OrderStatus::New,
         std::nullopt},
        {{{"ordType", "trigger"}, {"triggerPx", "100"}, {"ordPx", "99"}}, OrderType::StopLimit, OrderStatus::New, "99"},
        // Kinds the model lacks: the nearest.
        {{{"ordType", "move_order_stop"}}, OrderType::StopMarket, OrderStatus::New, std::nullopt},
        {{{"ordType", "iceberg"}}, OrderType::Limit, OrderStatus::New, std::nullopt},
        // A stop that closes the whole position has no size of its own.
        {{{"sz", ""}, {"closeFraction", "1"}}, OrderType::StopMarket, OrderStatus::New, std::nullopt},
    };
    auto client = make();
    for (const Case& c : cases) {
        http->ok(okx_ok(json::array({venue_algo_order(c.changes)})));
        // Registers the id so that the query goes straight to the algo book. Otherwise the single
        // queued reply would be used up by the plain-book request.
        client->stop_ids.remember("681096944655273984");
        const Result<Order> o = client->query_order(btc_usdt(), "681096944655273984");
        ASSERT_TRUE(o) << c.changes.dump() << o.error().to_string();
        EXPECT_EQ(o->order_type, c.type) << c.changes.dump();
        EXPECT_EQ(o->status, c.status) << c.changes.dump();
        // The "-1" that stands for a market price must never show up as the order's price.
        EXPECT_EQ(o->price, c.price ? std::optional(dec(*c.price)) : std::nullopt) << c.changes.dump();
        // A trigger order's trigger is "triggerPx"; the others' their stop leg's.
        if (c.changes.contains("triggerPx")) {
            EXPECT_EQ(o->stop_price, dec(c.changes.at("triggerPx").get<std::string>()));
        }
        // The "effective" row is the one that reports an execution: "actualSz" 10 becomes the
        // filled quantity and "actualPx" 10001 the average price.
        if (c.status == OrderStatus::Filled) {
            EXPECT_EQ(o->filled_quantity, dec("10"));
            EXPECT_EQ(o->average_price, dec("10001"));
        }
    }
    // Unknown states, a side in upper case, a negative size and unreadable prices or triggers are
    // errors, not defaults. These queries rely on the id remembered in the loop above.
    const json failing[] = {{{"state", "expired"}}, {{"side", "BUY"}}, {{"sz", "-1"}}, {{"slOrdPx", "x"}, {"slTriggerPx", "1"}},
                            {{"slTriggerPx", "x"}}, {{"ordType", "trigger"}, {"triggerPx", "x"}},
                            {{"algoId", nullptr}}};
    for (const json& changes : failing) {
        json record = venue_algo_order(changes);
        // The null in the table is just a marker: the key is erased so that the record truly lacks
        // its id.
        if (changes.contains("algoId")) record.erase("algoId");
        http->ok(okx_ok(json::array({record})));
        const Result<Order> o = client->query_order(btc_usdt(), "681096944655273984");
        ASSERT_FALSE(o) << changes.dump();
        EXPECT_EQ(o.error().kind(), Kind::Deserialization) << changes.dump();
    }
}

TEST_F(OkxStopOrdersTest, EveryPageOfEveryListing) {
    auto client = swap();
    json first = json::array();
    // A full page of 100 with ids from 1000 down to 901. The last id, 901, is the cursor the
    // second request must send as "after".
    for (int i = 0; i < 100; ++i) first.push_back(plain_order(std::to_string(1000 - i)));
    json algo_first = json::array();
    // The algo page is full as well, with ids a0 to a99, so a further conditional page has to be
    // requested after a99.
    for (int i = 0; i < 100; ++i) algo_first.push_back(venue_algo_order({{"algoId", "a" + std::to_string(i)}}));
    // Five replies for three listings: a full plain page and a short one, a full conditional page
    // and an empty one, and a single oco page. A page with fewer than 100 items ends its listing.
    http->ok(okx_ok(first))
        .ok(okx_ok(json::array({plain_order("800")})))
        .ok(okx_ok(algo_first))
        .ok(okx_ok(json::array()))
        .ok(okx_ok(json::array({venue_algo_order({{"algoId", "b"}, {"ordType", "oco"}})})));
    const auto open = client->open_orders(btc_usdt());
    ASSERT_TRUE(open) << open.error().to_string();
    // 100 + 1 plain orders, 100 + 0 conditional and 1 oco make 202.
    EXPECT_EQ(open->size(), 202u);
    ASSERT_EQ(http->requests.size(), 5u);
    EXPECT_EQ(query_of(http->requests[0]), "instType=SWAP&instId=BTC-USDT-SWAP&limit=100");
    EXPECT_EQ(query_of(http->requests[1]), "instType=SWAP&instId=BTC-USDT-SWAP&after=901&limit=100");
    EXPECT_EQ(query_of(http->requests[3]), "ordType=conditional&instType=SWAP&instId=BTC-USDT-SWAP&after=a99&limit=100");
    EXPECT_EQ(open->at(100).id, "800");
    EXPECT_EQ(open->back().id, "b");
    // Listing also records algo ids, so a later query or cancel of a42 needs no detour through the
    // plain book.
    EXPECT_TRUE(client->stop_ids.contains("a42"));

    // A page read from its bytes beside one its escapes leave to the
    // document: one list in the venue's order; an item that does not read
    // fails the listing once every page is in.
    http->ok(okx_ok(first))
        .ok(R"({"code":"0","msg":"","data":[{"ordId":"8\u0030\u0030","side":"buy","ordType":"limit","state":"live","sz":"1","px":"3"}]})")
        .ok(okx_ok(json::array()))
        .ok(okx_ok(json::array()));
    const auto mixed = client->open_orders(btc_usdt());
    ASSERT_TRUE(mixed) << mixed.error().to_string();
    ASSERT_EQ(mixed->size(), 101u);
    EXPECT_EQ(mixed->front().id, "1000");
    EXPECT_EQ(mixed->back().id, "800");
    json bad = first;
    // The broken item sits early on the first page, which shows whether its error stops the paging
    // at once or waits for the second page.
    bad[3].erase("side");
    http->ok(okx_ok(bad)).ok(okx_ok(json::array({plain_order("800")})));
    const std::size_t before = http->requests.size();
    EXPECT_EQ(client->open_orders(btc_usdt()).error().kind(), Kind::Deserialization);
    // Both plain pages were fetched before the error came out, and neither algo listing was
    // requested after it.
    EXPECT_EQ(http->requests.size(), before + 2);

    // A full page without an id to go on from, and a listing that never
    // ends, are errors, not a shortened list.
    json no_id = first;
    // The cursor comes from the last item of a full page, so only its id is removed. Without one,
    // the rest of the orders could not be reached.
    no_id.back().erase("ordId");
    http->ok(okx_ok(no_id));
    EXPECT_EQ(client->open_orders(std::nullopt).error().kind(), Kind::Deserialization);
    // The same full page answers whatever is asked, so no short page ever ends the listing. The
    // lambda holds a reference to first, which outlives the call below.
    http->responder = [&first](const HttpRequest&) -> Result<HttpResponse> { return HttpResponse{200, {}, okx_ok(first)}; };
    const auto endless = client->open_orders(std::nullopt);
    ASSERT_FALSE(endless);
    // The limit of 1000 pages turns a listing without end into an error instead of an endless
    // loop.
    EXPECT_EQ(endless.error(), ExchangeError::deserialization("the open orders goes on past 1000 pages"));
}

}  // namespace
}  // namespace olvane::testing
