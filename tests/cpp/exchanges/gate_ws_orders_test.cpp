// Gate's spot WebSocket order API: login, requests answered by their own
// id under a time-out, acknowledgements skipped, replies mapped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/gate_fixture.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;
using Kind = ExchangeError::Kind;

// Builds a venue reply from the frame the client sent: req_id and channel are copied out of it, so
// the answer matches an id the client generated and the test never knew. `at` throws if the frame
// lacks either field, so a frame without a payload can't be answered through this helper.
json reply_to(const std::string& sent, std::string status, json data, bool ack = false) {
    const json request = json::parse(sent);
    return json{{"request_id", request.at("payload").at("req_id")},
                {"ack", ack},
                {"header", {{"response_time", "1681985856667"}, {"status", std::move(status)},
                            {"channel", request.at("channel")}, {"event", "api"}}},
                {"data", std::move(data)}};
}

// Answers the login, then each request with an acknowledgement followed by `answer`.
std::function<void(WsLine&, const std::string&)> venue(json answer, std::string status = "200") {
    // Both values are captured by copy, because the handler stays installed on the line long after
    // `venue` has returned.
    return [answer, status](WsLine& line, const std::string& sent) {
        const json request = json::parse(sent);
        if (request.value("channel", "") == "spot.login") {
            // The login is accepted whatever `status` says, and without an acknowledgement, so a
            // refusing status reaches only the requests that follow it.
            line.text(reply_to(sent, "200", {{"result", {{"api_key", "k"}, {"uid", "1"}}}}).dump());
            return;
        }
        // The acknowledgement carries status 200 even when the real answer will be a refusal. A
        // client that took it for the result would report success for a refused order.
        line.text(reply_to(sent, "200", {{"result", {{"req_id", request["payload"]["req_id"]}}}}, true).dump());
        line.text(reply_to(sent, status, answer).dump());
    };
}

class GateWsApiTest : public GateTest {
protected:
    // Parses the i-th frame sent on the line. Frame 0 is the login, so the first order or cancel
    // is frame 1. `at` makes a missing frame throw instead of reading past the end.
    json sent(std::size_t i) { return json::parse(ws->line().sent.at(i)); }
};

TEST_F(GateWsApiTest, LogsInOnceThenSendsEachRequest) {
    auto client = make();
    // The handler goes in after the client is made and before its first call, since the connection
    // is opened by that call. Without it the login would go unanswered.
    ws->on_connect = [](WsLine& line) { line.on_send = venue({{"result", spot_order()}}); };
    OrderRequest r = limit(Side::Buy, "1.500", "30000.00");
    r.client_order_id = "abc";
    r.post_only = true;
    const auto placed = client->place_order_ws(r);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "12345");
    EXPECT_EQ(placed->symbol, btc_usdt());
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://api.gateio.ws/ws/v4/");
    EXPECT_EQ(ws->line().options.keepalive(), R"({"time":1700000000,"channel":"spot.ping"})");
    EXPECT_EQ(ws->line().options.keepalive_interval, std::chrono::milliseconds(10000));

    // signature: HMAC-SHA512 of "api\nspot.login\n\n1700000000", computed independently.
    const std::string login = ws->line().sent.at(0);
    const std::string login_id = sent(0).at("payload").at("req_id");
    // The raw text is compared, so field order counts as well as values. Only the request id is
    // read back from the frame; the rest follows from the fixed clock and the fixture's key. The
    // time appears twice, as a number in `time` and as a string in `timestamp`.
    EXPECT_EQ(login, R"({"time":1700000000,"channel":"spot.login","event":"api","payload":{"req_id":")" + login_id +
                         R"(","api_key":")" + std::string(kGateKey) +
                         R"(","signature":"ca5361984f342cc5c4312ff2ce9542f13e77a7b575e1fa2d78f8a658dfa8dd22b6a8b92074191d59991261077b5bcbd7e0ff6c481749c6a99b41fcc2b7629915",)"
                         R"("timestamp":"1700000000"}})");
    // `rfind` with position 0 can match only at the start, so a result of 0 means "starts with".
    EXPECT_EQ(login_id.rfind("olex-login-", 0), 0u);
    const json order = sent(1);
    EXPECT_EQ(order.at("channel"), "spot.order_place");
    EXPECT_EQ(order.at("event"), "api");
    EXPECT_EQ(order.at("time"), 1700000000);
    // The request is traced into the venue's terms: "1.500" becomes "1.5", "30000.00" becomes
    // "30000", client id "abc" becomes "t-abc", and post-only becomes time in force "poc".
    EXPECT_EQ(order.at("payload").at("req_param"),
              (json{{"account", "spot"}, {"amount", "1.5"}, {"currency_pair", "BTC_USDT"}, {"price", "30000"},
                    {"side", "buy"}, {"text", "t-abc"}, {"time_in_force", "poc"}, {"type", "limit"}}));
    // The raw frame is checked here because parsing loses key order. Unlike the login, which opens
    // with `time`, an order frame opens with `channel`.
    EXPECT_EQ(ws->line().sent.at(1).rfind(R"({"channel":"spot.order_place","event":"api","payload":{"req_id":"olex-)", 0),
              0u);

    ASSERT_TRUE(client->cancel_order_ws(btc_usdt(), "12345"));
    // Three frames are the login, the placement and the cancel: the second call reused the session
    // without logging in again.
    ASSERT_EQ(ws->line().sent.size(), 3u);
    EXPECT_EQ(sent(2).at("channel"), "spot.order_cancel");
    EXPECT_EQ(sent(2).at("payload").at("req_param"), (json{{"currency_pair", "BTC_USDT"}, {"order_id", "12345"}}));
    // Ids never repeat, even within one millisecond.
    EXPECT_NE(sent(1).at("payload").at("req_id"), sent(2).at("payload").at("req_id"));
    EXPECT_EQ(ws->lines.size(), 1u);
}

TEST_F(GateWsApiTest, ReplyMapping) {
    struct Case {
        std::string status;
        json data;
        ExchangeError expected;
    };
    // Each row pairs a final reply with the error it must become. A status other than "200" is a
    // rejection; a missing label falls back to "ws" and a missing message to "order rejected",
    // each on its own, as the 500 row with only a message shows.
    const std::vector<Case> cases = {
        {"400", {{"errs", {{"label", "INVALID_PARAM_VALUE"}, {"message", "bad amount"}}}},
         ExchangeError::order_rejected("INVALID_PARAM_VALUE", "bad amount")},
        {"400", json::object(), ExchangeError::order_rejected("ws", "order rejected")},
        {"500", {{"errs", {{"message", "busy"}}}}, ExchangeError::order_rejected("ws", "busy")},
        {"200", json::object(), ExchangeError::deserialization("")},  // null result is no order
    };
    for (const Case& c : cases) {
        auto client = make();
        ws->on_connect = [&c](WsLine& line) { line.on_send = venue(c.data, c.status); };
        const auto placed = client->place_order_ws(limit(Side::Buy, "1", "1"));
        ASSERT_FALSE(placed) << c.data.dump();
        // Only the kind is compared for an unreadable reply, so the wording of the parse error is
        // free to change. The other rows compare the whole error.
        if (c.expected.kind() == Kind::Deserialization) {
            EXPECT_EQ(placed.error().kind(), Kind::Deserialization);
        } else {
            EXPECT_EQ(placed.error(), c.expected);
        }
    }
    // A numeric 200 is no success; a success without data cancels fine.
    auto client = make();
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string& text) {
            json reply = reply_to(text, "200", json::object());
            // Only the placement's status turns into a number. The login keeps the string "200",
            // otherwise the session would fail before the order was tried.
            if (json::parse(text).at("channel") == "spot.order_place") reply["header"]["status"] = 200;
            // The data is removed from the login's reply too, so this also shows that a login
            // succeeds on its status alone.
            reply.erase("data");
            l.text(reply.dump());
        };
    };
    EXPECT_EQ(client->place_order_ws(limit(Side::Buy, "1", "1")).error(),
              ExchangeError::order_rejected("ws", "order rejected"));
    EXPECT_TRUE(client->cancel_order_ws(btc_usdt(), "1"));
}

// A cancel the venue refuses as not found reads as the same refusal does over
// REST: NotFound keeping the venue's label. Any other refusal, and a placement
// refused with that label, stays the order session's rejection.
TEST_F(GateWsApiTest, ACancelOfAnUnknownOrderIsTheRestCancelsNotFound) {
    const json missing{{"errs", {{"label", "ORDER_NOT_FOUND"}, {"message", "Order not found"}}}};
    auto client = make();
    ws->on_connect = [missing](WsLine& line) { line.on_send = venue(missing, "400"); };
    const Status over_ws = client->cancel_order_ws(btc_usdt(), "5");
    // REST looks among the price-triggered orders too, and answers with the plain book's refusal.
    http->reply(404, missing.at("errs").dump()).reply(404, R"({"label":"AUTO_ORDER_NOT_FOUND","message":"gone"})");
    // The two queued answers are used up in order, first the plain book's and then the trigger
    // book's. The result must match the first, not the "gone" of the second.
    const Status over_rest = client->cancel_order(btc_usdt(), "5");
    ASSERT_FALSE(over_ws);
    // The expected error takes its kind and message from not_found and has the venue's label
    // attached, so callers can still read the label.
    EXPECT_EQ(over_ws.error(), from_code(ExchangeError::not_found("Order not found"), "ORDER_NOT_FOUND"));
    EXPECT_EQ(over_ws.error(), over_rest.error());

    for (const auto& [label, message] : {std::pair{"ORDER_CLOSED", "Order closed"},
                                         std::pair{"INVALID_CURRENCY_PAIR", "unknown pair"}}) {
        SCOPED_TRACE(label);
        auto refused = make();
        ws->on_connect = [label, message](WsLine& line) {
            line.on_send = venue({{"errs", {{"label", label}, {"message", message}}}}, "400");
        };
        EXPECT_EQ(refused->cancel_order_ws(btc_usdt(), "5").error(), ExchangeError::order_rejected(label, message));
    }
    auto placing = make();
    ws->on_connect = [missing](WsLine& line) { line.on_send = venue(missing, "400"); };
    // This is the same reply that gave NotFound for the cancel above: the mapping depends on the
    // operation as well as on the label.
    EXPECT_EQ(placing->place_order_ws(limit(Side::Buy, "1", "1")).error(),
              ExchangeError::order_rejected("ORDER_NOT_FOUND", "Order not found"));
}

TEST_F(GateWsApiTest, ARefusedLoginIsReportedAndTheNextCallLogsInAgain) {
    auto client = make();
    int logins = 0;
    ws->on_connect = [&logins](WsLine& line) {
        line.on_send = [&logins](WsLine& l, const std::string& text) {
            // The count rises only on login frames, because `&&` skips the increment for any other
            // channel. Just the first login is refused; later logins and all orders go to the
            // `venue` handler.
            if (json::parse(text).at("channel") == "spot.login" && ++logins == 1) {
                l.text(reply_to(text, "401", {{"errs", {{"label", "INVALID_KEY"}, {"message", "Invalid key"}}}}).dump());
            } else {
                venue({{"result", spot_order()}})(l, text);
            }
        };
    };
    const auto refused = client->place_order_ws(limit(Side::Buy, "1", "1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), from_code(ExchangeError::authentication_failed("Invalid key"), "INVALID_KEY"));
    EXPECT_EQ(ws->line().sent.size(), 1u);  // the order itself was never sent
    // A refused login must close the line, so the next call starts on a fresh connection instead
    // of one that isn't logged in.
    EXPECT_TRUE(ws->line().closed_by_client);
    ASSERT_TRUE(client->place_order_ws(limit(Side::Buy, "1", "1")));
    ASSERT_EQ(ws->lines.size(), 2u);
    // The new line holds two frames, its own login and the order.
    EXPECT_EQ(ws->last().sent.size(), 2u);
}

TEST_F(GateWsApiTest, WaitsForItsOwnReplyAndNeverTakesAnother) {
    auto client = make();
    // The first request below never gets a final answer, so this limit is how long the test really
    // waits. It is kept short for that reason.
    client->ws_api.timeout = std::chrono::milliseconds(5);
    std::vector<std::string> requests;
    ws->on_connect = [&requests](WsLine& line) {
        line.on_send = [&requests](WsLine& l, const std::string& text) {
            if (json::parse(text).at("channel") == "spot.login") {
                venue(json::object())(l, text);
                return;
            }
            requests.push_back(text);
            // A pong, another request's answer and an acknowledgement come first.
            l.text(R"({"time":1,"channel":"spot.pong","event":"","result":null})");
            // This stray reply is a valid success with order 999, so nothing but its request_id
            // tells the client to skip it.
            l.text(json{{"request_id", "olex-other"}, {"ack", false}, {"header", {{"status", "200"}}},
                        {"data", {{"result", spot_order({{"id", "999"}})}}}}
                       .dump());
            if (requests.size() == 1) {
                l.text(reply_to(text, "200", {{"result", json::object()}}, true).dump());  // acknowledged only
            } else {
                l.text(reply_to(text, "200", {{"result", spot_order({{"id", "2"}})}}).dump());
            }
        };
    };
    // The first request is only acknowledged: it times out, it does not take the other's order.
    const Result<Order> first = client->place_order_ws(limit(Side::Buy, "1", "1"));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ExchangeError::Kind::Timeout);
    // The request did go out, so the venue may have accepted the order. A caller must not treat
    // this time-out as proof that nothing was placed.
    EXPECT_TRUE(first.error().outcome_unknown());
    // A late answer to the first arrives before the second's: it is dropped.
    ws->line().text(reply_to(requests.at(0), "200", {{"result", spot_order({{"id", "1"}})}}).dump());
    const auto second = client->place_order_ws(limit(Side::Buy, "1", "1"));
    ASSERT_TRUE(second) << second.error().to_string();
    // Matching by arrival would give "1" from the late answer or "999" from the stray one; only
    // matching by request id gives "2".
    EXPECT_EQ(second->id, "2");

    // A connection that ended is replaced, with a new login.
    ws->line().drop();
    ASSERT_TRUE(client->place_order_ws(limit(Side::Buy, "1", "1")));
    // Two lines in total means the time-out earlier kept its connection, and only the drop caused
    // a new one.
    EXPECT_EQ(ws->lines.size(), 2u);
}

TEST_F(GateWsApiTest, RefusalsBeforeAnyConnection) {
    auto anonymous = make({.credentials = false});
    EXPECT_EQ(anonymous->place_order_ws(limit(Side::Buy, "1", "1")).error(),
              ExchangeError::invalid_credentials("WebSocket order API requires credentials"));

    auto spot = make();
    OrderRequest stop = limit(Side::Buy, "1", "1");
    stop.type = OrderType::StopLimit;
    stop.stop_price = dec("1");
    // Only the start of the message is compared, which leaves the advice after the semicolon free
    // to change.
    EXPECT_EQ(spot->place_order_ws(stop).error().message().rfind(
                  "Gate.io: trigger (stop) orders are not implemented on this path;", 0),
              0u);
    OrderRequest reduce = limit(Side::Buy, "1", "1");
    reduce.reduce_only = true;
    EXPECT_TRUE(spot->place_order_ws(reduce).error().is_unsupported());
    EXPECT_EQ(spot->place_order_ws(limit(Side::Buy, "0", "1")).error(),
              ExchangeError::invalid_order("quantity must be positive"));
    // A market buy given by quantity is refused, while a market sell of the same form is sent, as
    // the last test shows.
    EXPECT_TRUE(spot->place_order_ws(market(Side::Buy, "1")).error().is_unsupported());
    // The two settings contradict each other: post-only wants the order to rest, while IOC forbids
    // resting.
    OrderRequest post_ioc = limit(Side::Buy, "1", "1");
    post_ioc.post_only = true;
    post_ioc.time_in_force = TimeInForce::Ioc;
    EXPECT_TRUE(spot->place_order_ws(post_ioc).error().is_unsupported());
    // A post-only market order cannot rest: refused, not sent as an IOC taker.
    OrderRequest post_market = market(Side::Sell, "1");
    post_market.post_only = true;
    EXPECT_EQ(spot->place_order_ws(post_market).error(),
              ExchangeError::invalid_order("post-only order requires a limit price"));

    auto fut = futures();
    // The path futures does not have is refused before the order is looked at.
    for (const OrderRequest& r : {limit(Side::Buy, "0", "1"), limit(Side::Buy, "1", "1")})
        EXPECT_EQ(fut->place_order_ws(r).error(),
                  ExchangeError::unsupported("Gate's WebSocket order API is wired for spot here; place futures orders "
                                             "over REST (/api/v4/futures/usdt/orders)"));
    EXPECT_EQ(fut->cancel_order_ws(btc_usdt(), "1").error(),
              ExchangeError::unsupported(
                  "Gate's WebSocket order API is wired for spot here; cancel futures orders over REST"));
    // No address was ever dialled, so these refusals come from local checks made before connecting
    // and logging in.
    EXPECT_TRUE(ws->urls.empty());
}

TEST_F(GateWsApiTest, MarketSellsGoOutAsIoc) {
    auto client = make();
    ws->on_connect = [](WsLine& line) { line.on_send = venue({{"result", spot_order({{"type", "market"}})}}); };
    const auto placed = client->place_order_ws(market(Side::Sell, "100"));
    ASSERT_TRUE(placed);
    json params = sent(1).at("payload").at("req_param");
    // An order sent without a client order id goes with one of the client's own.
    const std::string text = params.at("text");
    // The generated id gets the same "t-" prefix as a caller's own id. Its tail can't be
    // predicted, so the prefix is checked and the field is then erased before the exact
    // comparison.
    EXPECT_EQ(text.rfind("t-olex-", 0), 0u) << text;
    params.erase("text");
    // Comparing the whole object also proves what is absent: a market order must carry no `price`.
    EXPECT_EQ(params, (json{{"account", "spot"}, {"amount", "100"}, {"currency_pair", "BTC_USDT"}, {"side", "sell"},
                            {"time_in_force", "ioc"}, {"type", "market"}}));
}

}  // namespace
}  // namespace olvane::testing
