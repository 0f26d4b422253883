// OKX order entry over the private WebSocket: login once, requests answered
// by the reply with their own id within the time-out, reply mapping.
#include <gtest/gtest.h>

#include <string>

#include "exchanges/okx_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// Answers the login, then each request with `reply` carrying the request's id.
std::function<void(WsLine&)> venue_answering(json reply) {
    // Both functions hold their own copy of the reply, because they run long after this function
    // has returned. Each connection gets its own send hook.
    return [reply](WsLine& line) {
        line.on_send = [reply](WsLine& l, const std::string& sent) {
            // Parsing throws on text that is not JSON, so this hook suits only tests in which the
            // client sends nothing but logins and requests.
            const json request = json::parse(sent);
            if (request.at("op") == "login") {
                l.text(std::string(kLoginOk));
                return;
            }
            // A fresh copy for each request, so the id of an earlier request never stays in the
            // template. Echoing the id is what lets the client match the reply.
            json answer = reply;
            answer["id"] = request.at("id");
            answer["op"] = request.at("op");
            l.text(answer.dump());
        };
    };
}

// The shape of a success: code "0" outside and one order result inside, which carries the id.
json placed(std::string_view ord_id) {
    return json{{"code", "0"}, {"msg", ""}, {"data", json::array({okx_result(ord_id)})}};
}

class OkxWsOrdersTest : public OkxTest {};

TEST_F(OkxWsOrdersTest, LogsInOnceAndSendsTheOrderObject) {
    // Set before the first order, because the order connection is opened by the first call that
    // needs it and not when the client is made.
    ws->on_connect = venue_answering(placed("312269865356374016"));
    auto client = swap();
    const Result<Order> first = client->place_order_ws(limit(Side::Buy, "2.50", "30000.00"));
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->id, "312269865356374016");
    ASSERT_EQ(ws->lines.size(), 1u);
    WsLine& line = ws->line();
    EXPECT_EQ(line.url, "wss://ws.okx.com:443/ws/v5/private");
    ASSERT_TRUE(line.options.keepalive);
    EXPECT_EQ(line.options.keepalive(), "ping");
    // The login and the order, both sent within the one call.
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(json::parse(line.sent[0]).at("op"), "login");
    // The order object as REST sends it, with the client order id made up for it.
    const json request = json::parse(line.sent[1]);
    // The members come out in alphabetical order, args before id and op, and clOrdId first within
    // the order. This check also shows that the generated id is present before the next one takes
    // it out.
    EXPECT_EQ(line.sent[1].rfind(R"({"args":[{"clOrdId":")", 0), 0u) << line.sent[1];
    // The generated client order id is removed so that the rest can be compared exactly. Trailing
    // zeros are gone: 2.50 is sent as 2.5 and 30000.00 as 30000.
    EXPECT_EQ(without_made_id(request.at("args").at(0)),
              json::parse(R"({"instId":"BTC-USDT-SWAP","ordType":"limit","px":"30000","side":"buy",)"
                          R"("sz":"2.5","tdMode":"cross"})"));
    // The request id is the client's time in milliseconds.
    EXPECT_EQ(request.at("id"), "1700000000123");
    EXPECT_EQ(request.at("op"), "order");
    // The caller gets back the generated id and can look the order up by it.
    EXPECT_EQ(first->client_order_id, request.at("args").at(0).at("clOrdId"));

    // Two requests within one millisecond carry different ids; no second login.
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "42"));
    ASSERT_EQ(line.sent.size(), 3u);
    // The clock still gives ...123, so the id is raised by one to ...124. With equal ids the reply
    // to one request could be taken for the reply to the other.
    EXPECT_EQ(line.sent[2], R"({"args":[{"instId":"BTC-USDT-SWAP","ordId":"42"}],"id":"1700000000124","op":"cancel-order"})");

    auto demo = make({.testnet = true});
    ASSERT_TRUE(demo->place_order_ws(market(Side::Buy, "0.5")));
    EXPECT_EQ(ws->last().url, "wss://wspap.okx.com:443/ws/v5/private");
    // A spot market buy states that its size is in the base currency, so 0.5 is an amount of the
    // asset bought and not of the money spent.
    EXPECT_EQ(json::parse(ws->last().sent[1]).at("args").at(0).at("tgtCcy"), "base_ccy");
}

TEST_F(OkxWsOrdersTest, WaitsForItsOwnReply) {
    auto client = make();
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& sent) {
            const json request = json::parse(sent);
            if (request.at("op") == "login") {
                l.text(std::string(kLoginOk));
                return;
            }
            // Chatter, a late reply of another request, then its own.
            l.text("pong");
            // A complete success for some other order. Taking the first reply that looks right
            // would return "other" to the caller.
            l.text(json{{"id", "1"}, {"op", "order"}, {"code", "0"}, {"data", json::array({okx_result("other")})}}.dump());
            l.text(json{{"id", request.at("id")}, {"op", "order"}, {"code", "0"},
                        {"data", json::array({okx_result("mine")})}}
                       .dump());
        };
    };
    const Result<Order> got = client->place_order_ws(limit(Side::Buy, "1", "10"));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->id, "mine");

    // No reply within the time-out.
    ws->on_connect = [](WsLine& line) {
        // The login is admitted and the request itself stays unanswered, so the time-out falls
        // after the order text has gone out.
        line.on_send = [](WsLine& l, const std::string& sent) {
            if (json::parse(sent).at("op") == "login") l.text(std::string(kLoginOk));
        };
    };
    // A new client is needed: the first one keeps its open connection, whose hook still answers.
    auto silent = make();
    // The request was sent, so its effect is unknown. The error says so and names the lookup to do
    // first, unlike the plain time-out of an unanswered login.
    EXPECT_EQ(silent->cancel_order_ws(btc_usdt(), "1").error(),
              ExchangeError::timeout().with_unknown_outcome(
                  "the order may have been cancelled: look it up by query_order before cancelling it again"));
}

TEST_F(OkxWsOrdersTest, ReplyMapping) {
    struct Case {
        json reply;
        // Every row gives a place error, which the loop reads without a check. Cancelling can
        // succeed where placing fails.
        std::optional<ExchangeError> place, cancel;  // none: success
    };
    // A code of "0" is not yet a success: an error code inside the order's own result still
    // decides. With no data or an empty array, placing fails for want of an order id, while
    // cancelling needs none and succeeds. A reply without any code is treated as code "1".
    const Case cases[] = {
        // A refused order: code "1", the reason in the order's own result.
        {{{"code", "1"}, {"msg", ""}, {"data", json::array({okx_result("", "51008", "Insufficient balance")})}},
         ExchangeError::insufficient_balance(), ExchangeError::insufficient_balance()},
        {{{"code", "51008"}, {"msg", "x"}}, ExchangeError::order_rejected("51008", "x"),
         ExchangeError::order_rejected("51008", "x")},
        {{{"msg", "no code"}}, ExchangeError::order_rejected("1", "no code"), ExchangeError::order_rejected("1", "no code")},
        {{{"code", "0"}}, ExchangeError::deserialization(""), std::nullopt},
        {{{"code", "0"}, {"data", json::array()}}, ExchangeError::venue("empty", "empty order response"), std::nullopt},
        // The venue's "filled, canceled or does not exist".
        {{{"code", "0"}, {"data", json::array({okx_result("1", "51400", "filled")})}},
         from_code(ExchangeError::not_found("filled"), "51400"), from_code(ExchangeError::not_found("filled"), "51400")},
        {{{"code", "0"}, {"data", json::array({okx_result("1", "51402", "completed")})}},
         ExchangeError::order_rejected("51402", "completed"), ExchangeError::order_rejected("51402", "completed")},
    };
    for (const Case& c : cases) {
        ws->on_connect = venue_answering(c.reply);
        // A new client for each row, so that its connection is opened with this row's hook.
        auto client = make();
        const Result<Order> p = client->place_order_ws(limit(Side::Buy, "1", "10"));
        ASSERT_FALSE(p) << c.reply.dump();
        // Only the kind is compared here, because the wording of a parse error is not fixed; the
        // table's empty message is never looked at.
        if (c.place->kind() == ExchangeError::Kind::Deserialization) {
            EXPECT_EQ(p.error().kind(), ExchangeError::Kind::Deserialization);
        } else {
            EXPECT_EQ(p.error(), *c.place) << c.reply.dump();
        }
        const Status k = client->cancel_order_ws(btc_usdt(), "1");
        if (c.cancel) {
            ASSERT_FALSE(k) << c.reply.dump();
            EXPECT_EQ(k.error(), *c.cancel);
        } else {
            EXPECT_TRUE(k) << c.reply.dump();
        }
    }
}

TEST_F(OkxWsOrdersTest, RefusalsAndConnectionLifecycle) {
    auto client = make();
    OrderRequest stop = limit(Side::Buy, "1", "10");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("9");
    stop.reduce_only = true;
    // The order is refused by its type before connecting; trigger orders do not go through this
    // channel.
    EXPECT_EQ(client->place_order_ws(stop).error(), kit::trigger_refusal("OKX"));
    EXPECT_EQ(make({.credentials = false})->place_order_ws(market(Side::Buy, "1")).error(),
              ExchangeError::invalid_credentials("signed WebSocket requires credentials"));
    // Covers both refusals above: neither opened a connection.
    EXPECT_TRUE(ws->urls.empty());

    // A refused login keeps no connection; the next call tries a new one.
    ws->on_connect = [](WsLine& line) {
        // Any text is answered with a refusal that has no request id, as a login has none either.
        line.on_send = [](WsLine& l, const std::string&) { l.text(R"({"event":"error","code":"60024","msg":"Wrong passphrase"})"); };
    };
    EXPECT_EQ(client->cancel_order_ws(btc_usdt(), "1").error().kind(), ExchangeError::Kind::AuthenticationFailed);
    EXPECT_TRUE(ws->last().closed_by_client);

    // A connection the venue closed is replaced, not left to fail every call.
    ws->on_connect = venue_answering(placed("1"));
    // The same client succeeds after its refused login, on a second connection with the new hook.
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
    ws->last().drop();
    // No poll comes between the drop and this call, so the call itself has to notice the closed
    // connection, open another and log in again before it sends.
    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
    // The refused connection, the dropped one and its replacement.
    EXPECT_EQ(ws->lines.size(), 3u);
}

}  // namespace
}  // namespace olvane::testing
