// Bybit order entry over the trade WebSocket: the auth on first use, request
// texts, answers matched by reqId within the time-out, and their mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/bybit_fixture.hpp"

namespace olvane::testing::bybit_test {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

constexpr const char* kAuthOk = R"({"retCode":0,"retMsg":"OK","op":"auth","connId":"cnj7ulp"})";

// A trade connection that accepts the auth and answers each request with
// answer(its argument object) and its own reqId and op, after `noise`
// (frames of no request); the arguments go to `args` when given.
std::function<void(WsLine&)> answering(std::function<json(const json&)> answer, std::vector<std::string> noise = {},
                                       std::shared_ptr<std::vector<json>> args = nullptr) {
    return [answer, noise, args](WsLine& line) {
        line.on_send = [answer, noise, args](WsLine& l, const std::string& sent) {
            const json request = json::parse(sent);
            if (request.at("op") == "auth") {
                l.text(kAuthOk);
                return;
            }
            if (args) args->push_back(request.at("args").at(0));
            for (const std::string& n : noise) l.text(n);
            json reply = answer(request.at("args").at(0));
            reply["reqId"] = request.at("reqId");
            reply["op"] = request.at("op");
            l.text(reply.dump());
        };
    };
}

// Every request answered with {"reqId": <its id>, ...rest}.
std::function<void(WsLine&)> trade_line(json rest, std::vector<std::string> noise = {}) {
    return answering([rest](const json&) { return rest; }, std::move(noise));
}

json created_answer(std::string_view link = "") {
    return {{"retCode", 0}, {"retMsg", "OK"}, {"data", {{"orderId", "1321003749386327552"}, {"orderLinkId", link}}},
            {"retExtInfo", json::object()}, {"connId", "c"}};
}

TEST_F(BybitTest, FirstOrderAuthenticatesThenSendsTheRequest) {
    ws->on_connect = trade_line(created_answer());
    auto client = linear();
    const Result<Order> placed = client->place_order_ws(limit(Side::Buy, "0.20", "2800"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "1321003749386327552");
    EXPECT_EQ(placed->status, OrderStatus::New);
    ASSERT_EQ(ws->lines.size(), 1u);
    const WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://stream.bybit.com/v5/trade");
    EXPECT_EQ(line.options.keepalive(), R"({"op":"ping"})");
    EXPECT_EQ(line.options.keepalive_interval, std::chrono::seconds(20));
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[0].rfind(R"({"op":"auth","args":[")", 0), 0u);
    // The order carries the client order id made up for it, and returns it.
    std::string link;
    EXPECT_EQ(without_link(line.sent[1], &link),
              R"({"args":[{"category":"linear","orderType":"Limit","price":"2800","qty":"0.2","side":"Buy","symbol":"BTCUSDT","timeInForce":"GTC"}],)"
              R"("header":{"X-BAPI-RECV-WINDOW":"5000","X-BAPI-TIMESTAMP":"1700000000000"},"op":"order.create","reqId":"1700000000000"})");
    EXPECT_EQ(placed->client_order_id, link);

    // A second order: no new auth, a fresh reqId even within the millisecond.
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "7"));
    ASSERT_EQ(ws->lines.size(), 1u);
    ASSERT_EQ(line.sent.size(), 3u);
    EXPECT_EQ(line.sent[2],
              R"({"args":[{"category":"linear","orderId":"7","symbol":"BTCUSDT"}],)"
              R"("header":{"X-BAPI-RECV-WINDOW":"5000","X-BAPI-TIMESTAMP":"1700000000001"},"op":"order.cancel","reqId":"1700000000001"})");
}

TEST_F(BybitTest, SpotMarketOrderOverTheSocketNamesItsUnit) {
    ws->on_connect = trade_line(created_answer("mine"));
    auto client = make();
    OrderRequest buy = market(Side::Buy, "0.5");
    buy.client_order_id = "mine";
    const auto placed = client->place_order_ws(buy);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->client_order_id, "mine");
    EXPECT_EQ(json::parse(ws->line().sent.at(1)).at("args").at(0).at("marketUnit"), "baseCoin");
}

TEST_F(BybitTest, AnswersAreTakenByTheirOwnReqId) {
    // Pongs, late answers of other requests and garbage before the answer
    // are passed over.
    ws->on_connect = trade_line(created_answer(), {R"({"retCode":0,"retMsg":"OK","op":"pong","data":["1"]})",
                                            R"({"reqId":"1699999999999","retCode":10001,"retMsg":"late"})", "garbage"});
    auto client = linear();
    const auto placed = client->place_order_ws(market(Side::Sell, "1"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "1321003749386327552");

    // No answer within the time-out; the late answer then belongs to no one.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            if (sent.find(R"("op":"auth")") != std::string::npos) l.text(kAuthOk);
        };
    };
    auto slow = linear();
    EXPECT_EQ(slow->cancel_order_ws(btc_usdt(), "1").error().kind(), Kind::Timeout);
    json late = created_answer();
    late["reqId"] = "1700000000000";
    ws->last().text(late.dump());
    ws->last().on_send = [](WsLine& l, const std::string& sent) {
        json reply{{"retCode", 110001}, {"retMsg", "order not exists"}, {"reqId", json::parse(sent).at("reqId")}};
        l.text(reply.dump());
    };
    EXPECT_EQ(slow->cancel_order_ws(btc_usdt(), "1").error(),
              ExchangeError::order_rejected("110001", "order not exists"));
}

TEST_F(BybitTest, AnswerMapping) {
    const std::pair<json, ExchangeError> rejections[] = {
        {{{"retCode", 110007}, {"retMsg", "ab not enough for new order"}},
         ExchangeError::order_rejected("110007", "ab not enough for new order")},
        {{{"retMsg", "no code"}}, ExchangeError::order_rejected("-1", "no code")},
        {{{"retCode", "0"}}, ExchangeError::order_rejected("-1", "")},
        {{{"retCode", 1.5}, {"retMsg", 3}}, ExchangeError::order_rejected("-1", "")},
    };
    for (const auto& [answer, expected] : rejections) {
        ws->on_connect = trade_line(answer);
        EXPECT_EQ(linear()->cancel_order_ws(btc_usdt(), "1").error(), expected) << answer.dump();
    }
    // retCode 0 without data: a cancel succeeds, a placement cannot be read.
    ws->on_connect = trade_line({{"retCode", 0}, {"retMsg", "OK"}});
    EXPECT_TRUE(linear()->cancel_order_ws(btc_usdt(), "1"));
    EXPECT_EQ(linear()->place_order_ws(market(Side::Buy, "1")).error().kind(), Kind::Deserialization);
}

TEST_F(BybitTest, TradeSocketRefusalsBeforeAnythingIsSent) {
    auto spot = make();
    OrderRequest stop = limit(Side::Sell, "1", "100");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("99");
    stop.reduce_only = true;
    EXPECT_NE(spot->place_order_ws(stop).error().text().find("reduce_only on a spot order"), std::string::npos);
    EXPECT_EQ(make({.credentials = false})->place_order_ws(market(Side::Buy, "0")).error(),
              ExchangeError::invalid_order("quantity must be positive"));
    EXPECT_EQ(make({.credentials = false})->place_order_ws(market(Side::Buy, "1")).error(),
              ExchangeError::invalid_credentials("WebSocket trade requires credentials"));
    EXPECT_TRUE(make({.kind = MarketKind::CoinMFutures})->cancel_order_ws(btc_usdt(), "1").error().is_unsupported());
    EXPECT_TRUE(ws->urls.empty());
    EXPECT_EQ(make({.connector = false})->cancel_order_ws(btc_usdt(), "1").error().kind(), Kind::NotConnected);
}

TEST_F(BybitTest, RefusedAuthOpensNoSession) {
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"retCode":10004,"retMsg":"Invalid sign","op":"auth","connId":"c"})");
        };
    };
    auto client = linear();
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "1").error(), ExchangeError::authentication_failed("Invalid sign"));
    EXPECT_EQ(ws->last().sent.size(), 1u);
    EXPECT_TRUE(ws->last().closed_by_client);
    EXPECT_EQ(client->trade_session.connection(), nullptr);
}

TEST_F(BybitTest, AClosedTradeConnectionIsReplaced) {
    ws->on_connect = trade_line({{"retCode", 0}});
    auto client = linear();
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
    ws->line().drop();
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "2"));
    ASSERT_EQ(ws->lines.size(), 2u);
    EXPECT_EQ(ws->line(1).sent.size(), 2u);  // auth again, then the request

    // The new connection's auth is awaited too: a refusal is the caller's
    // error, and the request is not sent.
    ws->line(1).drop();
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) {
            l.text(R"({"retCode":10003,"retMsg":"Invalid apikey","op":"auth","connId":"c"})");
        };
    };
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "3").error(), ExchangeError::authentication_failed("Invalid apikey"));
    ASSERT_EQ(ws->lines.size(), 3u);
    EXPECT_EQ(ws->line(2).sent.size(), 1u);
    EXPECT_EQ(client->trade_session.connection(), nullptr);
}

TEST_F(BybitTest, StopOrdersOverTheTradeSocket) {
    auto args = std::make_shared<std::vector<json>>();
    // The conditional book knows "S"; the plain book knows nothing here.
    ws->on_connect = answering(
        [](const json& a) -> json {
            if (a.contains("qty")) return created_answer();
            if (a.value("orderFilter", "") == "StopOrder") return {{"retCode", 0}, {"retMsg", "OK"}, {"data", a}};
            return {{"retCode", 170213}, {"retMsg", "Order does not exist."}};
        },
        {}, args);
    auto spot = make();
    OrderRequest stop = limit(Side::Buy, "0.01", "31000");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("30500");
    const Result<Order> placed = spot->place_order_ws(stop);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->order_type, OrderType::StopLimit);
    ASSERT_EQ(args->size(), 1u);
    EXPECT_EQ(args->at(0).at("orderFilter"), "StopOrder");
    EXPECT_EQ(args->at(0).at("triggerPrice"), "30500");
    EXPECT_EQ(args->at(0).at("triggerDirection"), 1);

    // The id placed goes straight to the conditional book.
    ASSERT_TRUE(spot->cancel_order_ws(btc_usdt(), placed->id));
    ASSERT_EQ(args->size(), 2u);
    EXPECT_EQ(args->at(1).at("orderFilter"), "StopOrder");
    // Another id: the plain book first, then the conditional one.
    ASSERT_TRUE(spot->cancel_order_ws(btc_usdt(), "S"));
    ASSERT_EQ(args->size(), 4u);
    EXPECT_FALSE(args->at(2).contains("orderFilter"));
    EXPECT_EQ(args->at(3).at("orderFilter"), "StopOrder");

    // Linear: the trigger goes with the order, and cancel has one book.
    auto futures = linear();
    ASSERT_TRUE(futures->place_order_ws(stop));
    EXPECT_EQ(args->back().at("triggerPrice"), "30500");
    EXPECT_FALSE(args->back().contains("orderFilter"));
    EXPECT_EQ(futures->cancel_order_ws(btc_usdt(), "S").error(),
              ExchangeError::order_rejected("170213", "Order does not exist."));
    EXPECT_FALSE(args->back().contains("orderFilter"));
}

// A spot id neither book knows reads as it does over REST: NotFound keeping
// the venue's code.
TEST_F(BybitTest, SpotCancelOfAnUnknownIdKeepsTheVenuesCode) {
    const json not_exists{{"retCode", 170213}, {"retMsg", "Order does not exist."}};
    ws->on_connect = trade_line(not_exists);
    auto spot = make();
    const Status over_ws = spot->cancel_order_ws(btc_usdt(), "4");
    ASSERT_FALSE(over_ws);
    EXPECT_EQ(over_ws.error(), from_code(ExchangeError::not_found("Order does not exist."), "170213"));
    http->ok(not_exists.dump()).ok(not_exists.dump());
    EXPECT_EQ(over_ws.error(), spot->cancel_order(btc_usdt(), "4").error());
}

}  // namespace
}  // namespace olvane::testing::bybit_test
