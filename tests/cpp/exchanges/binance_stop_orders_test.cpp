// Binance stop orders through their whole life. USD-M futures conditional
// orders live in the venue's algo order service: placed, cancelled, queried,
// listed and streamed there, on REST, as batch legs and over the WebSocket
// API. Spot stop orders are plain orders.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/binance/stream_decode.hpp"
#include "exchanges/binance_ws_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;
using nlohmann::json;

// An algo order as "New Algo Order", "Query Algo Order" and "Current All Algo
// Open Orders" answer it.
struct AlgoJson {
    // Tests look this id up again as the text "2146760", so a new default here has to be carried
    // into the expected queries and ids below.
    std::uint64_t id = 2146760;
    std::string client = "6B2I9XVcJpCjqPAJ4YoFX7";
    std::string type = "STOP_MARKET";
    std::string symbol = "BTCUSDT";
    std::string side = "SELL";
    std::string status = "NEW";
    // The trailing zero is on purpose: expectations compare decimals, so "0.010" has to read back
    // equal to dec("0.01").
    std::string quantity = "0.010";
    // A stop-market reply carries a zero price, and the placement test expects it to read back as
    // no price at all, not as a price of zero.
    std::string price = "0.00";
    std::string trigger = "25000.00";
    // Unset leaves the key out of the reply, which is a different input from json(""), where the
    // key is present but empty. It holds raw json because the triggered-stop test feeds the id
    // both as text and as a number.
    std::optional<json> actual;  // actualOrderId, where the reply carries one

    // Builds a fresh object per call, so a test can erase or overwrite keys in the result to make
    // a malformed record without touching the other rows.
    json value() const {
        json o = {{"algoId", id},
                  {"clientAlgoId", client},
                  {"algoType", "CONDITIONAL"},
                  {"orderType", type},
                  {"symbol", symbol},
                  {"side", side},
                  {"positionSide", "BOTH"},
                  {"timeInForce", "GTC"},
                  {"quantity", quantity},
                  {"algoStatus", status},
                  {"triggerPrice", trigger},
                  {"price", price},
                  {"icebergQuantity", nullptr},
                  {"selfTradePreventionMode", "EXPIRE_MAKER"},
                  {"workingType", "CONTRACT_PRICE"},
                  {"priceMatch", "NONE"},
                  {"closePosition", false},
                  {"priceProtect", false},
                  {"reduceOnly", false},
                  {"createTime", 1750485492076},
                  {"updateTime", 1750485492076},
                  {"triggerTime", 0},
                  {"goodTillDate", 0}};
        // Added after the literal so that a record without an actual order lacks the key entirely
        // instead of carrying null.
        if (actual) o["actualOrderId"] = *actual;
        return o;
    }
    std::string dump() const { return value().dump(); }
};

// The reply to an algo cancel holds no order, just an acknowledgement. Its "code" is the text
// "200", unlike the negative integer code of an error body, so a reader that treats the presence
// of "code" as failure would break here.
std::string cancelled_algo(std::uint64_t id) {
    return json{{"algoId", id}, {"clientAlgoId", "6B2I9XVcJpCjqPAJ4YoFX7"}, {"code", "200"}, {"msg", "success"}}.dump();
}

// The two not-found answers differ by call: queries are answered with -2013 and cancels with
// -2011. Keeping them apart lets a test tell which book's answer reached the caller.
const char* kNoSuchOrder = R"({"code":-2013,"msg":"Order does not exist."})";
const char* kUnknownOrder = R"({"code":-2011,"msg":"Unknown order sent."})";

class BinanceStopOrderTest : public BinanceWsTest {
protected:
    // The next id the client makes up ("olex-" and its counter's next number).
    static std::string next_client_id(BinanceClient& client) {
        // Reading the counter uses up a number: if next() gives 7 here, the client's next order
        // gets 8 and the result is "olex-8". Call it directly before the order in question, since
        // another id made in between would shift the number.
        return "olex-" + std::to_string(client.client_id_counter.next() + 1);
    }
};

// Builds on a market order and sets just the kind and the trigger. A stop-limit caller still has
// to set the price, and a test that compares whole queries has to set client_order_id, because
// otherwise the client makes one up.
OrderRequest stop_order(OrderType type, Side side, std::string_view qty, std::string_view trigger) {
    OrderRequest r = market(side, qty);
    r.type = type;
    r.stop_price = dec(trigger);
    return r;
}

// ---- placement ----

TEST_F(BinanceStopOrderTest, FuturesStopOrdersArePlacedOnTheAlgoEndpoint) {
    struct Case {
        OrderType type;
        Side side;
        PositionMode mode;
        bool reduce_only;
        TimeInForce tif;
        // Has to be set for StopLimit rows, since the loop dereferences it for them. On a
        // StopMarket row it is optional and is expected to be missing from the query.
        std::optional<std::string> price;
        // Compared as one string, so the order of the parameters is pinned along with their
        // values.
        std::string query;  // as the caller's part of the signed query
        // The kind the venue names in its reply, which need not be the one sent: the last row
        // sends STOP and is answered TAKE_PROFIT, and both have to read back as StopLimit.
        std::string reply_type;
        OrderType read_back;
    };
    // The rows cover how mode and reduce_only combine. One-way mode sends reduceOnly=true and no
    // positionSide. Hedge mode sends positionSide and no reduceOnly: a buy that opens is LONG,
    // while a buy that reduces closes a short and is SHORT. The third row also shows that a
    // stop-market order leaves out timeInForce even when the caller asked for IOC.
    const Case cases[] = {
        // A stop-market order has no price of its own: a caller's price stays home.
        {OrderType::StopMarket, Side::Sell, PositionMode::OneWay, true, TimeInForce::Gtc, "24000",
         "algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&type=STOP_MARKET&quantity=0.01&triggerPrice=25000"
         "&clientAlgoId=stop-1&reduceOnly=true",
         "STOP_MARKET", OrderType::StopMarket},
        {OrderType::StopLimit, Side::Buy, PositionMode::Hedge, false, TimeInForce::Ioc, "30100",
         "algoType=CONDITIONAL&symbol=BTCUSDT&side=BUY&type=STOP&quantity=0.01&price=30100&triggerPrice=25000"
         "&timeInForce=IOC&clientAlgoId=stop-1&positionSide=LONG",
         "STOP", OrderType::StopLimit},
        {OrderType::StopMarket, Side::Buy, PositionMode::Hedge, true, TimeInForce::Ioc, std::nullopt,
         "algoType=CONDITIONAL&symbol=BTCUSDT&side=BUY&type=STOP_MARKET&quantity=0.01&triggerPrice=25000"
         "&clientAlgoId=stop-1&positionSide=SHORT",
         "STOP_MARKET", OrderType::StopMarket},
        {OrderType::StopLimit, Side::Sell, PositionMode::OneWay, false, TimeInForce::Gtc, "24900",
         "algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&type=STOP&quantity=0.01&price=24900&triggerPrice=25000"
         "&timeInForce=GTC&clientAlgoId=stop-1",
         "TAKE_PROFIT", OrderType::StopLimit},
    };
    for (const auto& c : cases) {
        // A new client per row, because the position mode is fixed when it is made and because ids
        // remembered in one row must not help the next.
        auto client = futures(c.mode);
        // Both numbers have trailing zeros that the expected queries lack: "0.010" goes out as
        // 0.01 and "25000.00" as 25000.
        OrderRequest r = stop_order(c.type, c.side, "0.010", "25000.00");
        r.reduce_only = c.reduce_only;
        r.time_in_force = c.tif;
        if (c.price) r.price = dec(*c.price);
        r.client_order_id = "stop-1";
        AlgoJson reply;
        reply.type = c.reply_type;
        reply.client = "stop-1";
        reply.side = c.side == Side::Buy ? "BUY" : "SELL";
        // The price expected on the order read back. For the first row it is empty although the
        // caller passed 24000, since that price was not sent and the reply keeps its "0.00".
        const std::optional<Decimal> price =
            c.type == OrderType::StopLimit ? std::optional<Decimal>(dec(*c.price)) : std::nullopt;
        if (price) reply.price = *c.price;
        http->ok(reply.dump());
        const auto placed = client->place_order(r);
        ASSERT_TRUE(placed.ok()) << placed.error().to_string();
        const HttpRequest& sent = http->last();
        EXPECT_EQ(sent.method, HttpMethod::Post);
        EXPECT_EQ(path_of(sent), "/fapi/v1/algoOrder");
        EXPECT_EQ(caller_query(sent), c.query);
        EXPECT_EQ(placed->id, "2146760");
        EXPECT_EQ(placed->client_order_id, "stop-1");
        EXPECT_EQ(placed->order_type, c.read_back);
        EXPECT_EQ(placed->status, OrderStatus::New);
        EXPECT_EQ(placed->quantity, dec("0.01"));
        EXPECT_EQ(placed->side, c.side);
        EXPECT_EQ(placed->price, price);
        EXPECT_EQ(placed->stop_price, dec("25000"));

        // The id it returned is the algo order's: cancel and query go straight there.
        http->ok(reply.dump()).ok(cancelled_algo(2146760));
        // Counting from here shows that the query and the cancel cost one request apiece. A try at
        // the order book first would make it more than two.
        const std::size_t before = http->requests.size();
        ASSERT_TRUE(client->query_order(btc_usdt(), placed->id).ok());
        EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");
        EXPECT_EQ(http->last().method, HttpMethod::Get);
        EXPECT_EQ(caller_query(http->last()), "algoId=2146760");
        ASSERT_TRUE(client->cancel_order(btc_usdt(), placed->id).ok());
        EXPECT_EQ(http->last().method, HttpMethod::Delete);
        EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");
        EXPECT_EQ(caller_query(http->last()), "algoId=2146760");
        EXPECT_EQ(http->requests.size(), before + 2);
    }

    // What the venue cannot take is refused before anything is sent; the
    // venue's own refusal comes back as such.
    auto client = futures();
    OrderRequest fok = stop_order(OrderType::StopMarket, Side::Sell, "1", "25000");
    // FOK is refused outright, even for a stop-market order, where IOC in the table above is
    // merely left out of the query. Dropping it silently would place something other than what was
    // asked.
    fok.time_in_force = TimeInForce::Fok;
    EXPECT_TRUE(client->place_order(fok).error().is_unsupported());
    // Four rows with three requests each (place, query, cancel) make 12, so the refused order
    // added none.
    EXPECT_EQ(http->requests.size(), 12u);
    http->reply(400, R"({"code":-2021,"msg":"Order would immediately trigger."})");
    // The venue's code and message have to survive unchanged, so a caller can tell a trigger
    // already passed from other refusals.
    EXPECT_EQ(client->place_order(stop_order(OrderType::StopMarket, Side::Sell, "1", "99999")).error(),
              ExchangeError::venue("-2021", "Order would immediately trigger."));
}

TEST_F(BinanceStopOrderTest, PlainFuturesOrdersStayOnTheOrderEndpoint) {
    auto client = futures();
    OrderRequest r = limit(Side::Buy, "1", "100");
    // A fixed id keeps the query predictable. It goes out as newClientOrderId here, where the algo
    // endpoint takes clientAlgoId.
    r.client_order_id = "p-1";
    http->ok(OrderJson{}.dump());
    ASSERT_TRUE(client->place_order(r).ok());
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/order");
    EXPECT_EQ(caller_query(http->last()),
              "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1&price=100&timeInForce=GTC&newClientOrderId=p-1");
}

// ---- an id this client has not seen: the order book first, then the algo book ----

TEST_F(BinanceStopOrderTest, AnUnknownIdTriesTheOrderBookFirstThenTheAlgoBook) {
    // One client serves the whole futures part, because what it remembers about ids is under test.
    // The request counts are running totals: each step's expected number builds on the one before.
    auto client = futures();
    AlgoJson algo;
    algo.id = 9001;

    // A plain order costs one request.
    http->ok(OrderJson{}.dump());
    ASSERT_TRUE(client->query_order(btc_usdt(), "42").ok());
    EXPECT_EQ(http->requests.size(), 1u);

    // The order book does not know it; the algo book does.
    http->reply(400, kNoSuchOrder).ok(algo.dump());
    const auto queried = client->query_order(btc_usdt(), "9001");
    ASSERT_TRUE(queried.ok()) << queried.error().to_string();
    EXPECT_EQ(queried->id, "9001");
    EXPECT_EQ(queried->order_type, OrderType::StopMarket);
    // Fatal on mismatch, since the lines below index into the recorded requests.
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->requests[1]), "/fapi/v1/order");
    EXPECT_EQ(caller_query(http->requests[1]), "symbol=BTCUSDT&orderId=9001");
    EXPECT_EQ(path_of(http->requests[2]), "/fapi/v1/algoOrder");
    // Found there once, it goes straight there from now on.
    http->ok(cancelled_algo(9001));
    // One reply is queued and one request is expected: the DELETE goes to the algo book without a
    // first try at the order book, because the query above taught the client where 9001 lives.
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "9001").ok());
    EXPECT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");

    // A cancel of an unknown id: the order book's "Unknown order sent.", then
    // the algo order is looked up (it must be of this market) and cancelled.
    algo.id = 9002;
    http->reply(400, kUnknownOrder).ok(algo.dump()).ok(cancelled_algo(9002));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "9002").ok());
    // Requests 4 to 6 are the three steps in order: DELETE at the order book, GET at the algo
    // book, DELETE at the algo book. The look-up has to come before the last step because the algo
    // cancel names just the id, so it could not notice a wrong market by itself.
    ASSERT_EQ(http->requests.size(), 7u);
    EXPECT_EQ(http->requests[4].method, HttpMethod::Delete);
    EXPECT_EQ(path_of(http->requests[4]), "/fapi/v1/order");
    EXPECT_EQ(http->requests[5].method, HttpMethod::Get);
    EXPECT_EQ(path_of(http->requests[5]), "/fapi/v1/algoOrder");
    EXPECT_EQ(http->requests[6].method, HttpMethod::Delete);
    EXPECT_EQ(caller_query(http->requests[6]), "algoId=9002");

    // Neither book knows it: the order book's answer.
    http->reply(400, kNoSuchOrder).reply(400, kNoSuchOrder);
    EXPECT_EQ(client->query_order(btc_usdt(), "77").error(),
              from_code(ExchangeError::not_found("Order does not exist."), "-2013"));
    // The two books answer with different codes here, which makes the source visible: the result
    // has to be -2011 from the order book, not -2013 from the algo look-up that followed.
    http->reply(400, kUnknownOrder).reply(400, kNoSuchOrder);
    EXPECT_EQ(client->cancel_order(btc_usdt(), "78").error(),
              from_code(ExchangeError::not_found("Unknown order sent."), "-2011"));
    EXPECT_EQ(http->requests.size(), 11u);

    // An algo order of another market is not the order asked for: nothing is cancelled.
    AlgoJson eth;
    // The algo book knows id 9003, but for ETHUSDT, while both calls below ask about BTCUSDT.
    eth.id = 9003;
    eth.symbol = "ETHUSDT";
    http->reply(400, kNoSuchOrder).ok(eth.dump());
    EXPECT_EQ(client->query_order(btc_usdt(), "9003").error().kind(), Kind::NotFound);
    // The order book's refusal is queued first again because the mismatch above must not count as
    // finding the order. Had the client remembered 9003 as an algo id, this cancel would go
    // straight to a DELETE and hit the other market's stop.
    http->reply(400, kUnknownOrder).ok(eth.dump());
    EXPECT_EQ(client->cancel_order(btc_usdt(), "9003").error().kind(), Kind::NotFound);
    // Two requests for the query and two for the cancel, 11 + 4 = 15. The last one being a GET
    // shows that the cancel stopped at the look-up.
    EXPECT_EQ(http->requests.size(), 15u);
    EXPECT_EQ(http->last().method, HttpMethod::Get);

    // Any other refusal of the order book is the answer.
    http->reply(400, R"({"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."})");
    // Just a not-found leads on to the algo book. An error such as -1021 says nothing about
    // whether the order exists, so it is returned after a single request.
    EXPECT_EQ(client->query_order(btc_usdt(), "79").error().code(), "-1021");
    EXPECT_EQ(http->requests.size(), 16u);

    // Spot has no algo book: its not-found is the answer.
    auto spot = make();
    // One reply per call is enough. The spot client shares the recorded request list, so the total
    // goes from 16 to 18.
    http->reply(400, kNoSuchOrder).reply(400, kUnknownOrder);
    EXPECT_EQ(spot->query_order(btc_usdt(), "5").error(),
              from_code(ExchangeError::not_found("Order does not exist."), "-2013"));
    EXPECT_EQ(spot->cancel_order(btc_usdt(), "5").error(),
              from_code(ExchangeError::not_found("Unknown order sent."), "-2011"));
    EXPECT_EQ(http->requests.size(), 18u);
}

// ---- what a triggered stop did ----

TEST_F(BinanceStopOrderTest, QueryOfATriggeredStopReportsTheOrderItPlaced) {
    // The market order that the triggered stop placed. Its id is the one given as actualOrderId
    // below, and it is too large for 32 bits, so a narrower integer on the way would corrupt the
    // look-up.
    OrderJson fill;
    fill.id = 8389765519;
    fill.type = "MARKET";
    fill.side = "SELL";
    fill.status = "FILLED";
    fill.orig = "0.010";
    fill.executed = "0.010";
    fill.avg = "25010.5";
    fill.price = "0";
    // Copied after the shared fields are set, so just the status and the executed amount differ:
    // 0.004 of 0.010.
    OrderJson part = fill;
    part.status = "PARTIALLY_FILLED";
    part.executed = "0.004";

    struct Case {
        std::string status;
        // Unset, empty text, text with an id and a plain number are four different inputs. The
        // last two lead to a second request.
        std::optional<json> actual;
        std::optional<std::string> placed;  // the actual order's reply; none: not asked for
        // Used just when a reply for the placed order is given; the 400 rows turn that reply into
        // the venue's not-found.
        int placed_status = 200;
        OrderStatus expected;
        std::string filled;
    };
    // Status alone does not decide the result. With the placed order readable, its state and fill
    // win. With it gone, FINISHED becomes Canceled with nothing filled, while TRIGGERED stays New
    // because the stop has not finished yet. With an empty or absent actual id there is nothing to
    // look up, and the algo status is mapped directly.
    const Case cases[] = {
        {"FINISHED", json("8389765519"), fill.dump(), 200, OrderStatus::Filled, "0.01"},
        {"TRIGGERED", json(8389765519), part.dump(), 200, OrderStatus::PartiallyFilled, "0.004"},
        // The venue forgets an order only once it ended without a fill.
        {"FINISHED", json("8389765519"), kNoSuchOrder, 400, OrderStatus::Canceled, "0"},
        {"TRIGGERED", json("8389765519"), kNoSuchOrder, 400, OrderStatus::New, "0"},
        {"TRIGGERING", json(""), std::nullopt, 200, OrderStatus::New, "0"},
        {"TRIGGERED", json(""), std::nullopt, 200, OrderStatus::New, "0"},
        {"NEW", std::nullopt, std::nullopt, 200, OrderStatus::New, "0"},
        {"CANCELED", json(""), std::nullopt, 200, OrderStatus::Canceled, "0"},
        {"REJECTED", json(""), std::nullopt, 200, OrderStatus::Rejected, "0"},
        {"EXPIRED", json(""), std::nullopt, 200, OrderStatus::Expired, "0"},
    };
    for (const auto& c : cases) {
        auto client = futures();
        // Without this the client would ask the order book first, and the algo reply queued below
        // would answer the wrong request.
        client->algo_ids.remember("2146760");
        AlgoJson algo;
        algo.status = c.status;
        algo.actual = c.actual;
        http->ok(algo.dump());
        // Queued just for rows that expect the second request. The count below then checks that
        // the rows without a placed order stop after one.
        if (c.placed) http->reply(static_cast<std::uint16_t>(c.placed_status), *c.placed);
        // The recorded requests pile up over the rows, so the count has to be relative.
        const std::size_t before = http->requests.size();
        const auto order = client->query_order(btc_usdt(), "2146760");
        ASSERT_TRUE(order.ok()) << c.status << ": " << order.error().to_string();
        EXPECT_EQ(http->requests.size(), before + (c.placed ? 2u : 1u)) << c.status;
        if (c.placed) {
            EXPECT_EQ(path_of(http->last()), "/fapi/v1/order");
            // The id reaches the query as the same digits whether the algo reply gave it as text
            // or as a number.
            EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&orderId=8389765519");
        }
        // Still the stop order as placed: its id, client id, kind and quantity.
        EXPECT_EQ(order->id, "2146760") << c.status;
        // The placed order is a market order with an id of its own; none of its identity may
        // replace that of the stop the caller asked about.
        EXPECT_EQ(order->client_order_id, "6B2I9XVcJpCjqPAJ4YoFX7");
        EXPECT_EQ(order->order_type, OrderType::StopMarket);
        EXPECT_EQ(order->quantity, dec("0.01"));
        EXPECT_EQ(order->status, c.expected) << c.status;
        EXPECT_EQ(order->filled_quantity, dec(c.filled)) << c.status;
        // An average price exists just where something was filled. For the other rows it has to be
        // absent rather than zero, so a caller does not take zero for a price.
        if (c.expected == OrderStatus::Filled || c.expected == OrderStatus::PartiallyFilled) {
            EXPECT_EQ(order->average_price, dec("25010.5"));
        } else {
            EXPECT_FALSE(order->average_price);
        }
    }
    // A failure reading the placed order is no answer about the fill.
    auto client = futures();
    client->algo_ids.remember("2146760");
    AlgoJson finished;
    finished.status = "FINISHED";
    finished.actual = json("8389765519");
    // The algo half succeeds and the second request fails. FINISHED alone could mean filled or
    // cancelled, so the failure is passed on, with the HTTP status as its code because the body is
    // not JSON.
    http->ok(finished.dump()).reply(502, "<html>bad gateway</html>");
    EXPECT_EQ(client->query_order(btc_usdt(), "2146760").error().code(), "502");
}

TEST(BinanceAlgoRecords, StatusesAndMalformedRecords) {
    struct Case {
        const char* text;
        // Unset means that no executed amount is known, which is not the same as "0": FINISHED
        // with it unset is Filled, FINISHED with "0" is Canceled.
        std::optional<std::string> executed;
        std::optional<OrderStatus> expected;  // none: refused
    };
    // The loop passes a quantity of 2. While TRIGGERED, 0 of 2 is New, 0.5 is PartiallyFilled and
    // 2 is Filled. Once FINISHED, nothing more can fill, so 0.5 of 2 is Canceled. The last two
    // rows show that matching is case-sensitive and that an ordinary order status such as FILLED
    // is not an algo status.
    const Case cases[] = {
        {"NEW", std::nullopt, OrderStatus::New},
        {"TRIGGERING", std::nullopt, OrderStatus::New},
        {"TRIGGERED", std::nullopt, OrderStatus::New},
        {"TRIGGERED", "0", OrderStatus::New},
        {"TRIGGERED", "0.5", OrderStatus::PartiallyFilled},
        {"TRIGGERED", "2", OrderStatus::Filled},
        {"FINISHED", std::nullopt, OrderStatus::Filled},
        {"FINISHED", "2", OrderStatus::Filled},
        {"FINISHED", "0.5", OrderStatus::Canceled},
        {"FINISHED", "0", OrderStatus::Canceled},
        {"CANCELED", std::nullopt, OrderStatus::Canceled},
        {"REJECTED", std::nullopt, OrderStatus::Rejected},
        {"EXPIRED", std::nullopt, OrderStatus::Expired},
        {"new", std::nullopt, std::nullopt},
        {"FILLED", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Decimal> executed = c.executed ? std::optional<Decimal>(dec(*c.executed)) : std::nullopt;
        const auto status = binance::algo_status(c.text, dec("2"), executed);
        if (c.expected) {
            ASSERT_TRUE(status.ok()) << c.text;
            EXPECT_EQ(status.value(), *c.expected) << c.text << " " << c.executed.value_or("-");
        } else {
            // The offending text is part of the error, so a status the venue adds later is
            // reported by name and not mapped to some default.
            EXPECT_EQ(status.error(), ExchangeError::deserialization(std::string("unknown algo status ") + c.text));
        }
    }
    // A close-all order has no quantity of its own: any fill is the whole.
    EXPECT_EQ(binance::algo_status("FINISHED", Decimal(), dec("1")).value(), OrderStatus::Filled);

    // Runs the two steps a reply goes through: JSON to raw record, then raw record to order. A
    // failure of either step is the result, so the refused rows below can cover both.
    const auto read = [](json value) -> Result<Order> {
        OLV_TRY(binance::RawAlgoOrder raw, binance::read_raw_algo_order_value(value));
        return binance::algo_order_from_raw(btc_usdt(), raw);
    };
    json close_all = AlgoJson{}.value();
    // An empty quantity reads as zero and a null client id as absent; neither makes the record
    // malformed.
    close_all["quantity"] = "";
    close_all["clientAlgoId"] = nullptr;
    const auto closing = read(close_all);
    ASSERT_TRUE(closing.ok()) << closing.error().to_string();
    EXPECT_EQ(closing->quantity, Decimal());
    EXPECT_FALSE(closing->client_order_id);
    // A reply naming the kind "type" rather than "orderType" reads the same.
    json named_type = AlgoJson{}.value();
    // The usual key has to go, or the record would still be read through orderType and the
    // fallback would not be exercised.
    named_type.erase("orderType");
    named_type["type"] = "TAKE_PROFIT_MARKET";
    EXPECT_EQ(read(named_type)->order_type, OrderType::StopMarket);

    // Each row starts from a valid record and spoils one field, so the error can come from that
    // field alone. The id has to be a JSON number, and side names are case-sensitive: "sell" is
    // refused where "SELL" is read.
    const std::pair<json, std::string> refused[] = {
        {[] { json v = AlgoJson{}.value(); v.erase("orderType"); return v; }(), "missing field `orderType`"},
        {[] { json v = AlgoJson{}.value(); v["algoId"] = "1"; return v; }(), "invalid type"},
        {[] { json v = AlgoJson{}.value(); v["quantity"] = "-1"; return v; }(), "negative quantity -1"},
        {[] { json v = AlgoJson{}.value(); v["price"] = "abc"; return v; }(), "in field `price`"},
        {[] { json v = AlgoJson{}.value(); v["side"] = "sell"; return v; }(), R"(unknown side "sell")"},
        {[] { json v = AlgoJson{}.value(); v["orderType"] = "ICEBERG"; return v; }(), "unknown order type ICEBERG"},
        {[] { json v = AlgoJson{}.value(); v["algoStatus"] = "DONE"; return v; }(), "unknown algo status DONE"},
    };
    for (const auto& [value, text] : refused) {
        const auto r = read(value);
        ASSERT_FALSE(r.ok()) << value.dump();
        EXPECT_EQ(r.error().kind(), Kind::Deserialization);
        // Looks for a part of the message, so wording around the named field may change without
        // breaking the test.
        EXPECT_NE(r.error().text().find(text), std::string::npos) << r.error().text();
    }
}

// ---- listing ----

TEST_F(BinanceStopOrderTest, FuturesOpenOrdersListPlainAndAlgoOrders) {
    // No ids are remembered beforehand, so the cancel further down shows what the listing itself
    // taught the client.
    auto client = futures();
    OrderJson resting;
    AlgoJson stop;
    AlgoJson take_profit;
    take_profit.id = 2146761;
    take_profit.type = "TAKE_PROFIT";
    take_profit.symbol = "ETHUSDT";
    take_profit.price = "3500";
    take_profit.status = "TRIGGERING";
    AlgoJson trailing;
    trailing.id = 2146762;
    // The trailing kind has no order type of its own here; it is expected to be listed as
    // StopMarket and not to fail the whole listing.
    trailing.type = "TRAILING_STOP_MARKET";
    // Replies are used in the order queued, so this also fixes the order of the calls: plain
    // orders first, algo orders second. The result is the two lists joined in that order, 1 + 3 =
    // 4.
    http->ok("[" + resting.dump() + "]").ok("[" + stop.dump() + "," + take_profit.dump() + "," + trailing.dump() + "]");
    const auto all = client->open_orders(std::nullopt);
    ASSERT_TRUE(all.ok()) << all.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/fapi/v1/openOrders");
    EXPECT_EQ(path_of(http->requests[1]), "/fapi/v1/openAlgoOrders");
    EXPECT_EQ(caller_query(http->requests[1]), "");
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[0].id, "42");
    EXPECT_EQ((*all)[0].order_type, OrderType::Limit);
    EXPECT_EQ((*all)[0].stop_price, std::nullopt);
    EXPECT_EQ((*all)[1].id, "2146760");
    EXPECT_EQ((*all)[1].stop_price, dec("25000"));
    EXPECT_EQ((*all)[1].order_type, OrderType::StopMarket);
    EXPECT_EQ((*all)[1].status, OrderStatus::New);
    // No market was given to the call, so the symbol has to come from each record: BTCUSDT here
    // and ETHUSDT for the next one.
    EXPECT_EQ((*all)[1].symbol, btc_usdt());
    EXPECT_EQ((*all)[2].order_type, OrderType::StopLimit);
    EXPECT_EQ((*all)[2].symbol, Symbol("ETH", "USDT"));
    EXPECT_EQ((*all)[2].price, dec("3500"));
    EXPECT_EQ((*all)[3].order_type, OrderType::StopMarket);

    // A listed algo order's id goes straight to the algo book.
    http->ok(cancelled_algo(2146762));
    ASSERT_TRUE(client->cancel_order(btc_usdt(), "2146762").ok());
    // Two listings and one cancel make 3: no first try at the order book, although 2146762 was
    // seen just in the list.
    EXPECT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");

    // One market: both listings ask for it.
    http->ok("[]").ok("[" + stop.dump() + "]");
    const auto one = client->open_orders(btc_usdt());
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);
    // Indexes 0 and 1 were the first listing and 2 the cancel, so this listing is 3 and 4.
    EXPECT_EQ(caller_query(http->requests[3]), "symbol=BTCUSDT");
    EXPECT_EQ(caller_query(http->requests[4]), "symbol=BTCUSDT");

    // A failing algo listing fails the call: a list without the stops would
    // tell the caller they are gone.
    http->ok("[]").reply(400, R"({"code":-1000,"msg":"An unknown error occured while processing the request."})");
    EXPECT_EQ(client->open_orders(std::nullopt).error().code(), "-1000");
}

// ---- batches ----

TEST_F(BinanceStopOrderTest, FuturesBatchPlacesStopLegsThroughTheAlgoEndpoint) {
    auto client = futures();
    // The stop sits between two plain legs on purpose. It leaves the batch, so the results no
    // longer line up with the legs by position and have to be put back in the caller's order.
    OrderRequest first = limit(Side::Buy, "1", "100");
    first.client_order_id = "b-1";
    OrderRequest stop = stop_order(OrderType::StopMarket, Side::Sell, "1", "90");
    stop.client_order_id = "b-2";
    OrderRequest last = market(Side::Sell, "2");
    last.client_order_id = "b-3";
    OrderJson one;
    one.client_id = "b-1";
    OrderJson three;
    three.id = 43;
    three.client_id = "b-3";
    AlgoJson algo;
    algo.client = "b-2";
    // The batch reply has two entries for three legs; the stop's own reply follows as a separate
    // request.
    http->ok("[" + one.dump() + "," + three.dump() + "]").ok(algo.dump());
    const auto legs = client->place_batch({first, stop, last});
    ASSERT_TRUE(legs.ok()) << legs.error().to_string();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->requests[0]), "/fapi/v1/batchOrders");
    // Skips the 12 characters of "batchOrders=" and decodes the rest, leaving the JSON array of
    // legs.
    const auto sent = json::parse(percent_decode(caller_query(http->requests[0]).substr(12)));
    ASSERT_EQ(sent.size(), 2u);  // the plain legs only
    EXPECT_EQ(sent[0].at("newClientOrderId"), "b-1");
    EXPECT_EQ(sent[1].at("newClientOrderId"), "b-3");
    EXPECT_EQ(path_of(http->requests[1]), "/fapi/v1/algoOrder");
    EXPECT_EQ(caller_query(http->requests[1]),
              "algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&type=STOP_MARKET&quantity=1&triggerPrice=90&clientAlgoId=b-2");
    ASSERT_EQ(legs->size(), 3u);
    EXPECT_EQ((*legs)[0]->id, "42");
    // The second entry of the batch reply belongs to the third leg. Pairing replies with legs by
    // plain index would put id 43 here.
    EXPECT_EQ((*legs)[1]->id, "2146760");
    EXPECT_EQ((*legs)[1]->order_type, OrderType::StopMarket);
    EXPECT_EQ((*legs)[2]->id, "43");

    // The venue's refusal of a stop leg is that leg's; a reply short of a
    // plain leg leaves that leg unanswered.
    http->ok("[" + one.dump() + "]").reply(400, R"({"code":-2021,"msg":"Order would immediately trigger."})");
    // The call as a whole succeeds even though two of three legs failed, so a caller has to check
    // each leg and cannot rely on the outer result.
    const auto mixed = client->place_batch({first, stop, last});
    ASSERT_TRUE(mixed.ok());
    ASSERT_EQ(mixed->size(), 3u);
    EXPECT_TRUE((*mixed)[0].ok());
    EXPECT_EQ((*mixed)[1].error(), ExchangeError::venue("-2021", "Order would immediately trigger."));
    // This leg was sent but got no entry in the reply. It gets an error of its own, with the code
    // "batch", so it is neither dropped from the list nor given another leg's order.
    EXPECT_EQ((*mixed)[2].error().code(), "batch");

    // Only stop legs: no batch request.
    http->ok(algo.dump());
    const std::size_t before = http->requests.size();
    ASSERT_TRUE(client->place_batch({stop}).ok());
    EXPECT_EQ(http->requests.size(), before + 1);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");

    // A leg the venue cannot take fails the call before anything is sent.
    OrderRequest fok = stop;
    fok.time_in_force = TimeInForce::Fok;
    // The plain leg could be placed, but it must not go out alone: legs are checked before the
    // first request, so a refused call leaves no orders behind.
    EXPECT_TRUE(client->place_batch({first, fok}).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), before + 1);
}

TEST_F(BinanceStopOrderTest, FuturesBatchCancelTakesAlgoOrdersToTheAlgoBook) {
    auto client = futures();
    // One algo id is known beforehand and 77 is not, so the call below takes both routes to the
    // algo book.
    client->algo_ids.remember("2146760");
    OrderJson cancelled;
    cancelled.status = "CANCELED";
    AlgoJson unknown_here;
    unknown_here.id = 77;
    // The batch answers for the two ids it was sent, 1 and 77, in that order. The refusal of 77
    // then causes the look-up and the cancel queued next, and the id already known comes last.
    http->ok("[" + cancelled.dump() + "," + kUnknownOrder + "]")
        .ok(unknown_here.dump())
        .ok(cancelled_algo(77))
        .ok(cancelled_algo(2146760));
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"1", "2146760", "77"}).ok());
    ASSERT_EQ(http->requests.size(), 4u);
    // Decoded, the list is [1,77]. The remembered algo id is held back, since the order book could
    // just refuse it.
    EXPECT_EQ(caller_query(http->requests[0]), "symbol=BTCUSDT&orderIdList=%5B1%2C77%5D");
    EXPECT_EQ(http->requests[1].method, HttpMethod::Get);  // 77: looked up in the algo book
    EXPECT_EQ(caller_query(http->requests[2]), "algoId=77");
    EXPECT_EQ(http->requests[2].method, HttpMethod::Delete);
    EXPECT_EQ(caller_query(http->requests[3]), "algoId=2146760");

    // What neither book cancels is named with the order book's words.
    http->ok("[" + std::string(kUnknownOrder) + "]").reply(400, kNoSuchOrder)
        .reply(400, R"({"code":-2011,"msg":"Unknown algo order."})");
    // The look-up of 5 answered -2013, yet the message quotes the batch's -2011. Order 2146760 was
    // refused by the algo book directly, so its own words are used. That it skipped the batch
    // again shows that a cancel does not make the client forget an algo id.
    EXPECT_EQ(client->cancel_batch(btc_usdt(), {"5", "2146760"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 2 orders not cancelled ("5", "2146760"): )"
                                                     R"(order "5" (code "-2011"): "Unknown order sent."; )"
                                                     R"(order "2146760" (code "-2011"): "Unknown algo order.")"));
    // Only algo orders: no batch request.
    http->ok(cancelled_algo(2146760));
    const std::size_t before = http->requests.size();
    ASSERT_TRUE(client->cancel_batch(btc_usdt(), {"2146760"}).ok());
    EXPECT_EQ(http->requests.size(), before + 1);
}

// ---- amend ----

TEST_F(BinanceStopOrderTest, FuturesStopOrdersCannotBeAmended) {
    auto client = futures();
    client->algo_ids.remember("2146760");
    const auto known = client->amend_order(btc_usdt(), "2146760", dec("1"), std::nullopt);
    ASSERT_FALSE(known.ok());
    EXPECT_TRUE(known.error().is_unsupported());
    EXPECT_NE(known.error().message().find("an amend of a futures stop order"), std::string::npos);
    // For a remembered id the answer is known without asking, so no request is made.
    EXPECT_TRUE(http->requests.empty());

    AlgoJson other;
    other.id = 9;
    // An id not seen before has to be located first. The order book does not know it and the algo
    // book does, and that makes it unsupported rather than not found.
    http->reply(400, kNoSuchOrder).ok(other.dump());
    EXPECT_TRUE(client->amend_order(btc_usdt(), "9", dec("1"), std::nullopt).error().is_unsupported());
    http->reply(400, kNoSuchOrder).reply(400, kNoSuchOrder);
    EXPECT_EQ(client->amend_order(btc_usdt(), "10", dec("1"), std::nullopt).error(),
              from_code(ExchangeError::not_found("Order does not exist."), "-2013"));
    // Two requests for each of the two unknown ids. The last being a GET shows that the amend
    // ended at the look-up.
    EXPECT_EQ(http->requests.size(), 4u);
    EXPECT_EQ(http->last().method, HttpMethod::Get);
}

// ---- WebSocket API ----

json ws_ok(const std::string& sent, json result) {
    // The reply has to repeat the id of the request it answers, so it is taken from the frame that
    // was sent.
    return json{{"id", json::parse(sent).at("id")}, {"status", 200}, {"result", std::move(result)}};
}

TEST_F(BinanceStopOrderTest, FuturesStopOrdersOverTheWebSocketApi) {
    auto client = connected({.kind = MarketKind::UsdMFutures});
    std::vector<json> replies;
    // The send hook is attached when the line opens, so this has to be in place before the first
    // WebSocket call. Each frame sent takes the front reply, which means a reply has to be queued
    // before each call that sends one.
    ws->on_connect = [&replies](WsLine& line) {
        line.on_send = [&replies](WsLine& l, const std::string& sent) {
            json reply = replies.front();
            replies.erase(replies.begin());
            // Replies are written ahead of time and cannot know the request's id, so it is filled
            // in here; without it the client could not match the reply to its request.
            reply["id"] = json::parse(sent).at("id");
            l.text(reply.dump());
        };
    };
    replies.push_back({{"status", 200}, {"result", AlgoJson{}.value()}});
    OrderRequest r = stop_order(OrderType::StopLimit, Side::Sell, "0.010", "25000");
    r.price = dec("24900");
    r.client_order_id = "ws-stop";
    const auto placed = client->place_order_ws(r);
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    // The index counts the frames sent on this line over the whole test: 0 is this order, 1 the
    // first cancel, 2 and 3 the two steps for id 555, 4 the cancel of 556.
    const json request = json::parse(ws->line().sent.at(0));
    EXPECT_EQ(request.at("method"), "algoOrder.place");
    const json& params = request.at("params");
    EXPECT_EQ(params.at("algoType"), "CONDITIONAL");
    EXPECT_EQ(params.at("type"), "STOP");
    EXPECT_EQ(params.at("triggerPrice"), "25000");
    EXPECT_EQ(params.at("price"), "24900");
    EXPECT_EQ(params.at("timeInForce"), "GTC");
    EXPECT_EQ(params.at("clientAlgoId"), "ws-stop");
    // The algo service takes the trigger as triggerPrice; stopPrice is the name spot orders use.
    EXPECT_FALSE(params.contains("stopPrice"));
    EXPECT_EQ(placed->id, "2146760");

    // Its id is cancelled in the algo book.
    replies.push_back({{"status", 200}, {"result", json::parse(cancelled_algo(2146760))}});
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "2146760"));
    const json cancel = json::parse(ws->line().sent.at(1));
    EXPECT_EQ(cancel.at("method"), "algoOrder.cancel");
    EXPECT_EQ(cancel.at("params").at("algoId"), "2146760");
    // The algo cancel is addressed by id alone, which is why an unknown id has its market checked
    // first.
    EXPECT_FALSE(cancel.at("params").contains("symbol"));

    // An unknown id: "order.cancel" first; its not-found sends it on (after a
    // look-up of its market) to "algoOrder.cancel".
    replies.push_back({{"status", 400}, {"error", json::parse(kUnknownOrder)}});
    replies.push_back({{"status", 200}, {"result", json::parse(cancelled_algo(555))}});
    AlgoJson five;
    five.id = 555;
    // The look-up between the two WebSocket cancels goes over REST, so its reply is queued on http
    // and not among the frames.
    http->ok(five.dump());
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "555"));
    EXPECT_EQ(json::parse(ws->line().sent.at(2)).at("method"), "order.cancel");
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");
    EXPECT_EQ(json::parse(ws->line().sent.at(3)).at("method"), "algoOrder.cancel");
    // Unknown to both: the order book's not-found, with its code.
    replies.push_back({{"status", 400}, {"error", json::parse(kUnknownOrder)}});
    http->reply(400, kNoSuchOrder);
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "556").error(),
              from_code(ExchangeError::not_found("Unknown order sent."), "-2011"));
    // One new frame for 556, the order.cancel. The failed look-up ends the call, so no
    // algoOrder.cancel follows.
    EXPECT_EQ(ws->line().sent.size(), 5u);
    // Other refusals stay the venue's.
    replies.push_back({{"status", 400}, {"error", {{"code", -1021}, {"msg", "late"}}}});
    // A refusal other than not-found leads to no look-up. The integer code from the frame becomes
    // text in the error.
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "557").error(), ExchangeError::order_rejected("-1021", "late"));
}

// ---- the user-data stream ----

const char* kAlgoUpdate =
    R"({"e":"ALGO_UPDATE","T":1750515742297,"E":1750515742303,"o":{"caid":"Q5xaq5EGKgXXa0fD7fs0Ip","aid":2148719,)"
    R"("at":"CONDITIONAL","o":"TAKE_PROFIT","s":"BNBUSDT","S":"SELL","ps":"BOTH","f":"GTC","q":"0.01",)"
    R"("X":"CANCELED","ai":"","tp":"750","p":"750","V":"EXPIRE_MAKER","wt":"CONTRACT_PRICE","pm":"NONE",)"
    R"("cp":false,"pP":false,"R":false,"tt":0,"gtd":0,"rm":""}})";

std::string algo_update(const std::string& status, const std::string& fill) {
    // Turns the fixed frame into one for another state by swapping two pieces of text: the quoted
    // status (10 characters with its quotes) and the empty "ai" field (7 characters). The fill is
    // raw JSON starting with a comma, or empty, and lands right after "ai". Both pieces have to
    // stay in the fixed frame as written, or find() misses and replace() throws.
    std::string frame = kAlgoUpdate;
    frame.replace(frame.find("\"CANCELED\""), 10, "\"" + status + "\"");
    frame.replace(frame.find("\"ai\":\"\""), 7, "\"ai\":\"8886774\"" + fill);
    return frame;
}

TEST(BinanceAlgoFrames, AlgoUpdatesAreOrderUpdates) {
    // Collects the algo ids met while decoding. The client relies on the same thing to route later
    // cancels; the calls below leave it out, so it is optional.
    kit::StopOrderIds seen;
    const auto event = binance::decode_stream_message(kAlgoUpdate, {}, &seen);
    // Two checks in one: the first is for a decoding error, the second for a result that holds no
    // event.
    ASSERT_TRUE(event && event.value()) << (event ? "" : event.error().to_string());
    const Order& o = std::get<Order>(*event.value());
    EXPECT_EQ(o.id, "2148719");
    EXPECT_EQ(o.client_order_id, "Q5xaq5EGKgXXa0fD7fs0Ip");
    EXPECT_EQ(o.symbol, Symbol("BNB", "USDT"));
    EXPECT_EQ(o.side, Side::Sell);
    EXPECT_EQ(o.order_type, OrderType::StopLimit);
    EXPECT_EQ(o.status, OrderStatus::Canceled);
    EXPECT_EQ(o.quantity, dec("0.01"));
    EXPECT_EQ(o.price, dec("750"));
    EXPECT_EQ(o.stop_price, dec("750"));
    // The frame has no "aq" field, which has to read as nothing filled and not as an error.
    EXPECT_EQ(o.filled_quantity, Decimal());
    EXPECT_TRUE(seen.contains("2148719"));

    // The frame's quantity is 0.01, so an "aq" of 0.004 is a partial fill and 0.01 a full one.
    // FINISHED with zero filled is Canceled, the same rule as for REST records. An "ap" of
    // "0.00000" has to come out as no average price.
    const std::tuple<std::string, std::string, OrderStatus, std::string> fills[] = {
        {"NEW", "", OrderStatus::New, "0"},
        {"TRIGGERED", R"(,"ap":"0.00000","aq":"0.00000")", OrderStatus::New, "0"},
        {"TRIGGERED", R"(,"ap":"751.5","aq":"0.004")", OrderStatus::PartiallyFilled, "0.004"},
        {"FINISHED", R"(,"ap":"751.5","aq":"0.01")", OrderStatus::Filled, "0.01"},
        {"FINISHED", R"(,"ap":"0","aq":"0")", OrderStatus::Canceled, "0"},
        {"REJECTED", "", OrderStatus::Rejected, "0"},
        {"EXPIRED", "", OrderStatus::Expired, "0"},
    };
    for (const auto& [status, fill, expected, filled] : fills) {
        const auto update = binance::decode_stream_message(algo_update(status, fill), {});
        ASSERT_TRUE(update && update.value()) << status << fill;
        const Order& u = std::get<Order>(*update.value());
        EXPECT_EQ(u.status, expected) << status << fill;
        EXPECT_EQ(u.filled_quantity, dec(filled)) << status << fill;
        EXPECT_EQ(u.average_price.has_value(), expected == OrderStatus::PartiallyFilled ||
                                                   expected == OrderStatus::Filled)
            << status << fill;
    }
    // Each frame spoils one thing: the payload is missing, the id is text instead of a number, the
    // filled amount is negative, the trigger is not a number, or the status is unknown. The nested
    // calls build the same frame twice because the position to replace is searched in an identical
    // copy.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"e":"ALGO_UPDATE"})", "missing algo order payload 'o'"},
        {algo_update("NEW", "").replace(algo_update("NEW", "").find("2148719"), 7, "\"2148719\""),
         "missing algo order id 'aid'"},
        {algo_update("NEW", R"(,"aq":"-1")"), "negative quantity -1"},
        {std::string(kAlgoUpdate).replace(std::string(kAlgoUpdate).find(R"("tp":"750")"), 10, R"("tp":"x")"),
         "in field `tp`"},
        {algo_update("DONE", ""), "unknown algo status DONE"},
    };
    for (const auto& [frame, text] : refused) {
        const auto r = binance::decode_stream_message(frame, {});
        ASSERT_FALSE(r) << frame;
        EXPECT_NE(r.error().text().find(text), std::string::npos) << r.error().text();
    }
}

TEST_F(BinanceStopOrderTest, AStreamedAlgoOrderIsDeliveredAndItsIdRemembered) {
    auto client = connected({.kind = MarketKind::UsdMFutures});
    // Subscribing first fetches a listen key over REST; this is the first of the two requests
    // counted at the end.
    http->ok(R"({"listenKey":"k"})");
    ASSERT_TRUE(client->subscribe_user_data());
    ws->line(0).text(kAlgoUpdate);
    // Decoding the frame for the caller is also what records its id, so the cancel below depends
    // on this poll having taken place.
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Order>(events[0]));
    EXPECT_EQ(std::get<Order>(events[0]).id, "2148719");
    http->ok(cancelled_algo(2148719));
    ASSERT_TRUE(client->cancel_order(Symbol("BNB", "USDT"), "2148719").ok());
    // The listen key and one DELETE. The id was seen on the stream alone, and that is enough to
    // skip the order book.
    EXPECT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(path_of(http->last()), "/fapi/v1/algoOrder");
}

// ---- spot: stop orders are plain orders ----

TEST_F(BinanceStopOrderTest, SpotStopOrdersArePlainOrders) {
    struct Case {
        OrderType type;
        // Spot names the same order differently from futures: STOP_LOSS for STOP_MARKET, stopPrice
        // for triggerPrice and newClientOrderId for clientAlgoId, and it asks for the full result
        // in the reply.
        std::string query;
        std::string reply_type;
    };
    const Case cases[] = {
        {OrderType::StopMarket,
         "symbol=BTCUSDT&side=SELL&type=STOP_LOSS&quantity=0.5&stopPrice=25000&newClientOrderId=s-1"
         "&newOrderRespType=RESULT",
         "STOP_LOSS"},
        {OrderType::StopLimit,
         "symbol=BTCUSDT&side=SELL&type=STOP_LOSS_LIMIT&quantity=0.5&price=24900&stopPrice=25000&timeInForce=GTC"
         "&newClientOrderId=s-1&newOrderRespType=RESULT",
         "STOP_LOSS_LIMIT"},
    };
    for (const auto& c : cases) {
        auto client = make();
        OrderRequest r = stop_order(c.type, Side::Sell, "0.5", "25000");
        if (c.type == OrderType::StopLimit) r.price = dec("24900");
        r.client_order_id = "s-1";
        OrderJson reply;
        reply.type = c.reply_type;
        reply.side = "SELL";
        reply.client_id = "s-1";
        // Spot also reports a zero price for a stop-market order.
        reply.price = c.type == OrderType::StopLimit ? "24900.00000000" : "0.00000000";
        reply.stop = "25000.00000000";
        // Four replies for the four calls below: place, query, list and cancel. The list adds a
        // plain limit order beside the stop, to check that the two are told apart.
        http->ok(reply.dump()).ok(reply.dump()).ok("[" + reply.dump() + "," + OrderJson{}.dump() + "]").ok(reply.dump());
        const auto placed = client->place_order(r);
        ASSERT_TRUE(placed.ok()) << placed.error().to_string();
        EXPECT_EQ(path_of(http->last()), "/api/v3/order");
        EXPECT_EQ(caller_query(http->last()), c.query);
        EXPECT_EQ(placed->order_type, c.type);
        const auto queried = client->query_order(btc_usdt(), placed->id);
        ASSERT_TRUE(queried.ok());
        EXPECT_EQ(queried->order_type, c.type);
        EXPECT_EQ(queried->stop_price, dec("25000"));
        EXPECT_EQ(caller_query(http->last()), "symbol=BTCUSDT&orderId=42");
        const auto listed = client->open_orders(btc_usdt());
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ((*listed)[0].order_type, c.type);
        EXPECT_EQ((*listed)[1].order_type, OrderType::Limit);
        // A plain order in the same list has to show no stop price, not zero.
        EXPECT_EQ((*listed)[1].stop_price, std::nullopt);
        ASSERT_TRUE(client->cancel_order(btc_usdt(), placed->id).ok());
        EXPECT_EQ(http->last().method, HttpMethod::Delete);
        EXPECT_EQ(path_of(http->last()), "/api/v3/order");
        // The request list is shared by both rows, so the total is 4 after the first and 8 after
        // the second. An extra look-up anywhere would break the multiple.
        EXPECT_EQ(http->requests.size() % 4, 0u);  // one request each, no other book
    }
}

// ---- client order ids ----

TEST_F(BinanceStopOrderTest, EveryOrderPlacedCarriesAClientOrderId) {
    // Spot REST, futures REST, a futures stop, a batch leg, a WebSocket order,
    // a position's close and a replacement each get one when the caller gives none.
    auto spot = connected();
    // Taken right before the order is placed, because the prediction holds just for the next id
    // made.
    std::string id = next_client_id(*spot);
    OrderJson bare;
    bare.client_id = "";  // a reply without it: the order keeps the id it was sent with
    http->ok(bare.dump());
    auto placed = spot->place_order(limit(Side::Buy, "1", "100"));
    ASSERT_TRUE(placed.ok());
    // Read from the request as sent, since the reply here carries no id to compare with.
    const std::string sent_id = decode_params(query_of(http->last())).at("newClientOrderId");
    // rfind with position 0 can match at the start alone, so a result of 0 means the id begins
    // with the prefix.
    EXPECT_EQ(sent_id.rfind("olex-", 0), 0u) << sent_id;
    // The length and the characters are checked because the venue refuses ids outside its limits,
    // and an order with such an id would fail for a reason the caller did not cause.
    EXPECT_LE(sent_id.size(), 36u);
    EXPECT_EQ(sent_id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"),
              std::string::npos);
    EXPECT_EQ(sent_id, id);
    // The caller learns the made-up id from the order itself. An empty id in the reply must not
    // overwrite it, or the order could no longer be found by that id.
    EXPECT_EQ(placed->client_order_id, sent_id);

    auto fut = futures();
    id = next_client_id(*fut);
    http->ok(AlgoJson{}.dump());
    ASSERT_TRUE(fut->place_order(stop_order(OrderType::StopMarket, Side::Sell, "1", "90")).ok());
    const std::string algo_id = decode_params(query_of(http->last())).at("clientAlgoId");
    EXPECT_EQ(algo_id.rfind("olex-", 0), 0u);

    http->ok("[" + OrderJson{}.dump() + "]");
    ASSERT_TRUE(fut->place_batch({limit(Side::Buy, "1", "100")}).ok());
    // decode_params has already undone the percent-encoding, so the value parses as JSON directly.
    const auto legs = json::parse(decode_params(query_of(http->last())).at("batchOrders"));
    EXPECT_EQ(legs[0].at("newClientOrderId").get<std::string>().rfind("olex-", 0), 0u);

    http->ok(R"([{"symbol":"BTCUSDT","positionAmt":"0.5","entryPrice":"1","markPrice":"1","unRealizedProfit":"0",)"
             R"("leverage":"5","marginType":"cross"}])")
        .ok(OrderJson{}.dump());
    // Closing takes two requests: the position is read for its size, here 0.5, and then the
    // closing order is sent. The last request is therefore the order, and it needs an id too.
    ASSERT_TRUE(fut->close_position(btc_usdt()).ok());
    EXPECT_EQ(decode_params(query_of(http->last())).at("newClientOrderId").rfind("olex-", 0), 0u);

    // A spot replacement of an order without an id gets one of its own.
    http->ok(bare.dump()).ok(R"({"cancelResult":"SUCCESS","newOrderResult":"SUCCESS","newOrderResponse":)" +
                             OrderJson{}.dump() + "}");
    // The order is read first and comes back without a client id, so there is none to reuse; the
    // replacement that follows has to carry a new one.
    ASSERT_TRUE(spot->amend_order(btc_usdt(), "42", dec("99"), std::nullopt).ok());
    EXPECT_EQ(decode_params(query_of(http->last())).at("newClientOrderId").rfind("olex-", 0), 0u);

    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            json result = json::parse(OrderJson{}.dump());
            // Echoes the id from the request, so the check below on the returned order covers what
            // was sent. If the client sent no id, at() would throw here and the test would fail.
            result["clientOrderId"] = json::parse(sent).at("params").at("newClientOrderId");
            l.text(ws_ok(sent, result).dump());
        };
    };
    const auto over_ws = spot->place_order_ws(market(Side::Buy, "1"));
    ASSERT_TRUE(over_ws.ok()) << over_ws.error().to_string();
    EXPECT_EQ(over_ws->client_order_id->rfind("olex-", 0), 0u);
}

}  // namespace
}  // namespace olvane::testing
