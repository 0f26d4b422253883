// Kraken private streams: the spot token subscription and the futures
// challenge (waited for with the kit's waiter), the keep-alive of the private
// connection, the order memory that turns the venue's id-only updates into
// whole orders, balances, and recovery after a drop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/exchanges/kraken/stream_decode.hpp"
#include "exchanges/kraken_fixture.hpp"

namespace olvane::testing {
namespace {

// Exercises private streams through a scripted HTTP transport and a fake WebSocket, so every reply
// must be queued or hooked up before the call that needs it. Spot fetches a token over HTTP, then
// connects and subscribes with it; futures connects first, asks for a challenge and signs it on
// the same connection. Polling then decodes order and balance frames. Orders pass through a memory
// keyed by id, which completes later partial messages and forgets an order once it is done. The
// decoding tests also call the decoders directly with a memory of their own, to see the errors
// that a poll would swallow.
const std::string kToken = R"({"error":[],"result":{"token":"1Dwc4lzSwNWOAwkMdqhssNNFhs1ed606d1WcF3XfEMw","expires":900}})";
// The same text stands as a literal in answer_challenges(), and the signature below is valid for
// this challenge alone. The three have to change together.
const std::string kChallenge = "226aee50-88fc-4618-a42a-34f7709570b2";
// HMAC-SHA512 over SHA-256 of kChallenge, keyed with the decoded example secret.
const std::string kSignedChallenge =
    "oL9+MGgmuuQemnSRJPl8BxkzbkNwyxDGy4rKacQnxauqMMlQOWIVJOqaHvIt2Ht0l20j5+w2Dk9HYpuZ11HGoA==";

// Adds to the shared fixture a scripted futures server that plays the challenge exchange.
class KrakenUserStreamTest : public KrakenTest {
protected:
    // Answers the futures challenge request after some chatter.
    void answer_challenges() {
        // The hook is set on the connector, not on one connection, so later connections answer
        // too, including the one made on a reconnect. Install it before subscribing, because
        // subscribe_user_data() waits for the answer before it returns.
        ws->on_connect = [](WsLine& line) {
            line.on_send = [](WsLine& l, const std::string& sent) {
                // Only the challenge request is answered. The subscriptions that follow on the
                // same connection pass through here without a reply.
                if (sent.find(R"("event":"challenge")") == std::string::npos) return;
                // The info message and the unparsable text come first, so the wait has to skip
                // whatever is not the challenge instead of failing on the first frame it sees.
                l.text(R"({"event":"info","version":1})")
                    .text("not json")
                    .text(R"({"event":"challenge","message":"226aee50-88fc-4618-a42a-34f7709570b2"})");
            };
        };
    }
};

// The token request comes before the connection, so a failed request leaves no socket behind. Both
// subscriptions carry the token and ask for a snapshot, which gives the client the open orders and
// balances to start from.
TEST_F(KrakenUserStreamTest, SpotSubscribesWithATokenOnTheAuthenticatedEndpoint) {
    auto client = make();
    EXPECT_TRUE(client->keepalive_user_data());  // nothing held: nothing sent
    http->ok(kToken);
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/GetWebSocketsToken");
    EXPECT_EQ(*http->last().body, "nonce=1616492376594");
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://ws-auth.kraken.com/v2");
    EXPECT_EQ(ws->line().options.keepalive(), R"({"method":"ping"})");
    EXPECT_EQ(ws->line().options.keepalive_interval, std::chrono::seconds(30));
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{
                  R"({"method":"subscribe","params":{"channel":"executions","token":"1Dwc4lzSwNWOAwkMdqhssNNFhs1ed606d1WcF3XfEMw","snap_orders":true}})",
                  R"({"method":"subscribe","params":{"channel":"balances","token":"1Dwc4lzSwNWOAwkMdqhssNNFhs1ed606d1WcF3XfEMw","snap_balances":true}})"}));
    // With a stream up, the same call that did nothing at the start now puts a ping on the socket,
    // next to the one the connection sends at its own interval.
    ASSERT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(ws->line().sent.back(), R"({"method":"ping"})");

    // This reply is well-formed but has no token, which must be reported as such.
    spot_ok(R"({"expires":900})");
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::deserialization("missing WebSockets token"));
    // Still one connection: without a token the client does not open a second one.
    EXPECT_EQ(ws->lines.size(), 1u);
    // A reply that does not read never shows its body: it may hold the token.
    http->ok(R"({"error":[],"result":{"token":"SECRET-TOKEN")");
    // The body is cut off in the middle of the object, so the parser fails on text that already
    // contains the token.
    const Status unreadable = client->subscribe_user_data();
    ASSERT_FALSE(unreadable);
    // Searching for part of the token also catches an error text that quotes only a piece of the
    // body.
    EXPECT_EQ(unreadable.error().to_string().find("SECRET"), std::string::npos);
}

// The token is the spot API's: the futures client has no request for one.
template <class Client>
concept AsksForAWebSocketsToken = requires(const Client& c) { c.websockets_token(); };
// The check happens at compile time: the concept holds if websockets_token() can be called on a
// const client. Adding that method to the futures client would stop this test from building.
static_assert(AsksForAWebSocketsToken<KrakenSpotClient> && !AsksForAWebSocketsToken<KrakenFuturesClient>);

TEST_F(KrakenUserStreamTest, AFuturesClientAsksForNoWebSocketsToken) {
    // A futures reply carries no "result": the token reader once bound a
    // reference to the missing member. Its private stream answers a
    // challenge instead, and sends nothing over REST.
    auto fut = futures();
    // Without this hook the subscription below would wait for a challenge that nobody sends and
    // end in a time-out.
    answer_challenges();
    ASSERT_TRUE(fut->subscribe_user_data());
    EXPECT_TRUE(http->requests.empty());
    // A document without "result" reads as null wherever a spot value is taken.
    const auto doc = kit::parse_document(R"({"result":"success"})", kit::DuplicateKeys::KeepLast);
    // An empty object must give a null value to read from.
    EXPECT_TRUE(KrakenSpotClient::spot_result(kit::parse_document("{}", kit::DuplicateKeys::KeepLast).value()).is_null());
    // The value is handed back as it stands, here a plain string, and is not required to be an
    // object.
    EXPECT_EQ(KrakenSpotClient::spot_result(doc.value()), "success");
}

// Follows one order through four messages that give three events. The snapshot stores it whole,
// with its average price of 0 read as no price yet. The next update names only the id and the
// fields that changed, and the rest comes from the memory. UNKNOWN was never stored and X is
// incomplete, so neither is reported, and neither stops the first order in the same message.
TEST_F(KrakenUserStreamTest, SpotExecutionsAreWholeOrdersAlsoWhenTheVenueSendsOnlyTheChange) {
    auto client = make();
    http->ok(kToken);
    ASSERT_TRUE(client->subscribe_user_data());
    ws->line()
        .text(R"({"channel":"executions","type":"snapshot","data":[{"order_id":"OK4GJX-KSTLS","symbol":"BTC/USD",)"
              R"("order_qty":0.5,"cum_qty":0,"time_in_force":"GTC","exec_type":"new","side":"buy",)"
              R"("order_type":"limit","limit_price":40000,"order_status":"new","cl_ord_id":"mine","avg_price":0}]})")
        // The venue's later messages name the order by id and what changed.
        .text(R"({"channel":"executions","type":"update","data":[{"order_id":"OK4GJX-KSTLS","exec_type":"trade",)"
              R"("cum_qty":0.2,"avg_price":39999.5,"order_status":"partially_filled"},{"order_id":"UNKNOWN",)"
              R"("exec_type":"canceled","order_status":"canceled"},{"order_id":"X","order_type":"limit"}]})")
        .text(R"({"channel":"executions","type":"update","data":[{"order_id":"OK4GJX-KSTLS","exec_type":"canceled",)"
              R"("order_status":"cancelled","cancel_reason":"User requested"}]})")
        .text(R"({"channel":"executions","type":"update","data":[{"order_id":"OK4GJX-KSTLS","exec_type":"canceled",)"
              R"("order_status":"canceled"}]})");
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 3u);
    Order o{"OK4GJX-KSTLS", "mine", kBtcUsd, Side::Buy, OrderType::Limit, OrderStatus::New, dec("0.5"), dec("0"),
            dec("40000"), std::nullopt, std::nullopt};
    EXPECT_EQ(std::get<Order>(events[0]), o);
    // From here on only the changed fields are touched, so comparing the whole order also proves
    // that symbol, side, type, size and client id were carried over.
    o.status = OrderStatus::PartiallyFilled;
    o.filled_quantity = dec("0.2");
    o.average_price = dec("39999.5");
    EXPECT_EQ(std::get<Order>(events[1]), o);
    // The venue's spelling "cancelled" maps to the same status as "canceled". The cancel message
    // repeats no amounts, so the filled 0.2 and its average of 39999.5 must remain from the update
    // before.
    o.status = OrderStatus::Canceled;
    EXPECT_EQ(std::get<Order>(events[2]), o);
    // A done order leaves the memory: its repeated cancel is not reported again.
    EXPECT_TRUE(client->known_orders.empty());
}

// The order memory lives across the whole test, so what one message stores can affect the next.
// Checks that the memory is empty, and the clear() further down, mark where that matters.
TEST_F(KrakenUserStreamTest, SpotPrivateMessages) {
    kraken::KnownOrders known;
    // This helper turns an error into an empty list, so an empty result alone does not show that a
    // frame was readable. The broken frames at the end therefore call decode_ws themselves.
    const auto decode = [&known](const std::string& frame) {
        auto r = kraken::decode_ws(frame, {}, &known);
        return r ? r.value() : std::vector<Event>{};
    };
    EXPECT_EQ(decode(R"({"channel":"balances","type":"snapshot","data":[{"asset":"BTC","asset_class":"currency",)"
                     R"("balance":1.2},{"asset":"USD","balance":"8542.9"}]})"),
              (std::vector<Event>{BalanceUpdate{{Balance{"BTC", dec("1.2"), dec("0")},
                                                 Balance{"USD", dec("8542.9"), dec("0")}}}}));
    // A balance message without data still gives one update with no entries, whereas an executions
    // message without data gives no event at all.
    EXPECT_EQ(decode(R"({"channel":"balances","type":"update"})"), (std::vector<Event>{BalanceUpdate{}}));
    EXPECT_TRUE(decode(R"({"channel":"executions","type":"update"})").empty());
    // The id is new and there is no order type, so there is neither a remembered order to change
    // nor enough to build one.
    EXPECT_TRUE(decode(R"({"channel":"executions","type":"update","data":[{"order_id":"A","side":"buy",)"
                       R"("symbol":"BTC/USD"}]})")
                    .empty());
    // An order seen for the first time may already be finished. It is reported once in full, and
    // "stop-loss" has no limit of its own, so it counts as a stop-market order.
    const auto filled = decode(R"({"channel":"executions","data":[{"order_id":"B","side":"sell","symbol":"ETH/USD",)"
                               R"("order_type":"stop-loss","order_status":"filled","order_qty":1,"cum_qty":1}]})");
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(std::get<Order>(filled[0]).order_type, OrderType::StopMarket);
    EXPECT_EQ(std::get<Order>(filled[0]).status, OrderStatus::Filled);
    // Neither order was kept: A was incomplete, and B arrived already filled.
    EXPECT_TRUE(known.empty());

    // Every kind of the venue is an order update, on the nearest of the model's
    // kinds: one of them never drops the others of its message.
    // {"order_id":"OK4GJX-...","symbol":"BTC/USD","order_qty":1,"side":"sell","order_type":"stop-loss-limit",
    //  "limit_price":249,"triggers":{"reference":"last","price":250,"price_type":"static","status":"untriggered"}}
    const auto kinds = decode(
        R"({"channel":"executions","type":"update","data":[)"
        R"({"order_id":"S1","side":"sell","symbol":"BTC/USD","order_type":"stop-loss-limit","order_qty":1,)"
        R"("cum_qty":0,"limit_price":249,"order_status":"new","triggers":{"reference":"last","price":250,)"
        R"("price_type":"static","status":"untriggered"}},)"
        R"({"order_id":"S2","side":"buy","symbol":"BTC/USD","order_type":"iceberg","order_qty":10,)"
        R"("limit_price":30000,"order_status":"new"},)"
        R"({"order_id":"S3","side":"sell","symbol":"BTC/USD","order_type":"trailing-stop","order_qty":1,)"
        R"("order_status":"new"},)"
        R"({"order_id":"S4","side":"sell","symbol":"BTC/USD","order_type":"take-profit-limit","order_qty":1,)"
        R"("limit_price":41000,"order_status":"new"}]})");
    // Four orders in one message must give four events, including the iceberg and the trailing
    // stop, which have no kind of their own in the model.
    ASSERT_EQ(kinds.size(), 4u);
    const OrderType expected[] = {OrderType::StopLimit, OrderType::Limit, OrderType::StopMarket, OrderType::StopLimit};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<Order>(kinds[i]).order_type, expected[i]) << i;
    // The two prices come from different places: limit_price gives 249 as the order's price, and
    // the nested triggers.price gives 250 as its stop price. The iceberg has no triggers, so it
    // has no stop price either.
    EXPECT_EQ(std::get<Order>(kinds[0]).price, dec("249"));
    EXPECT_EQ(std::get<Order>(kinds[0]).stop_price, dec("250"));
    EXPECT_EQ(std::get<Order>(kinds[1]).stop_price, std::nullopt);
    EXPECT_EQ(std::get<Order>(kinds[0]).status, OrderStatus::New);
    // The stop order's later change names only its id.
    const auto triggered = decode(R"({"channel":"executions","type":"update","data":[{"order_id":"S1",)"
                                  R"("exec_type":"canceled","order_status":"canceled"}]})");
    ASSERT_EQ(triggered.size(), 1u);
    // The cancel carries neither type nor trigger. StopLimit and 250 can only come from what the
    // memory kept of S1.
    EXPECT_EQ(std::get<Order>(triggered[0]).order_type, OrderType::StopLimit);
    EXPECT_EQ(std::get<Order>(triggered[0]).stop_price, dec("250"));
    EXPECT_EQ(std::get<Order>(triggered[0]).status, OrderStatus::Canceled);
    // S2, S3 and S4 are still open and therefore still remembered. Clearing them lets the cases
    // below start without any known order.
    known.clear();

    const std::pair<std::string, std::string> broken[] = {
        {R"({"channel":"balances","data":[{"balance":1}]})", "missing balance asset"},
        {R"({"channel":"balances","data":[{"asset":"BTC"}]})", "missing field balance"},
        {R"({"channel":"executions","data":[{"side":"buy","order_type":"limit","symbol":"BTC/USD"}]})",
         "missing order_id"},
        // A price that is there must read, in a whole order or in a change of one.
        {R"({"channel":"executions","data":[{"order_id":"D","side":"buy","order_type":"limit","symbol":"BTC/USD",)"
         R"("limit_price":"x"}]})",
         "invalid decimal \"x\": Invalid decimal: unknown character in field `limit_price`"},
    };
    for (const auto& [frame, text] : broken) {
        // The memory is passed in so that order messages are decoded, as they are in a client.
        const auto r = kraken::decode_ws(frame, {}, &known);
        ASSERT_FALSE(r) << frame;
        // Whole error values are compared, so both the kind and the text must match.
        EXPECT_EQ(r.error(), ExchangeError::deserialization(text));
    }
}

// Shows the full exchange in order: connect, send the challenge request with the public key, wait
// for the answer, then subscribe to two feeds with the original and the signed challenge. No HTTP
// request is involved.
TEST_F(KrakenUserStreamTest, FuturesAnswersTheChallengeItWaitedFor) {
    auto client = futures();
    answer_challenges();
    ASSERT_TRUE(client->subscribe_user_data());
    EXPECT_TRUE(http->requests.empty());
    ASSERT_EQ(ws->lines.size(), 1u);
    EXPECT_EQ(ws->line().url, "wss://futures.kraken.com/ws/v1");
    EXPECT_EQ(ws->line().options.keepalive(), R"({"event":"subscribe","feed":"heartbeat"})");
    const std::string key(kKrakenKey);
    // The three texts must come in this order, since the subscriptions cannot be built before the
    // challenge has arrived. The comparison also pins the signature, because any change in the
    // hashing or in the decoding of the secret would alter it.
    EXPECT_EQ(ws->line().sent,
              (std::vector<std::string>{
                  R"({"event":"challenge","api_key":")" + key + R"("})",
                  R"({"event":"subscribe","feed":"open_orders","api_key":")" + key + R"(","original_challenge":")" +
                      kChallenge + R"(","signed_challenge":")" + kSignedChallenge + R"("})",
                  R"({"event":"subscribe","feed":"balances","api_key":")" + key + R"(","original_challenge":")" +
                      kChallenge + R"(","signed_challenge":")" + kSignedChallenge + R"("})"}));
    EXPECT_TRUE(client->keepalive_user_data());
    EXPECT_EQ(ws->line().sent.size(), 3u);  // futures sends no ping of its own here
}

// One client goes through four failed attempts, each ending in a different error. Every attempt
// must leave it able to connect again, which the growing connection index shows.
TEST_F(KrakenUserStreamTest, FuturesChallengeFailures) {
    EXPECT_EQ(futures({.credentials = false})->subscribe_user_data().error(),
              ExchangeError::invalid_credentials("user-data stream requires credentials"));
    // Missing credentials are noticed before a connection is made.
    EXPECT_TRUE(ws->urls.empty());

    auto client = futures();
    // Shortens the wait so that the silent server below costs the test about 20 milliseconds.
    client->challenge_timeout = std::chrono::milliseconds(20);
    // No answer within the request time-out.
    const Status silent = client->subscribe_user_data();
    EXPECT_EQ(silent.error(), ExchangeError::timeout());
    // Giving up has to close the socket as well, or a connection that was never subscribed would
    // stay open behind the failed call.
    EXPECT_TRUE(ws->line(0).closed_by_client);
    // A challenge event without its message ends the wait at once with a decoding error, and is
    // not skipped like the unrelated frames in answer_challenges().
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) { l.text(R"({"event":"challenge"})"); };
    };
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::deserialization("missing challenge message"));
    EXPECT_TRUE(ws->line(1).closed_by_client);
    // An error event also ends the wait, and its text is passed on as an error of the venue, so
    // the caller sees the reason and not a time-out.
    ws->on_connect = [](WsLine& line) {
        line.on_send = [](WsLine& l, const std::string&) { l.text(R"({"event":"error","message":"Invalid API key"})"); };
    };
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::venue("kraken-futures", "Invalid API key"));
    // The connection is lost before any answer, which must be reported as not connected without
    // waiting for the time limit.
    ws->on_connect = [](WsLine& line) { line.drop(); };
    EXPECT_EQ(client->subscribe_user_data().error(), ExchangeError::not_connected());
    // After these failures nothing is left that a later poll would take for a running private
    // stream.
    EXPECT_FALSE(client->user_stream.active());
}

// Eight frames give five events: two new orders, two removals and the balances. The order with
// direction 2 does not read and is dropped, the removal of an unknown id has nothing to report,
// and the heartbeat is silent.
TEST_F(KrakenUserStreamTest, FuturesOrdersAndBalances) {
    auto client = futures();
    answer_challenges();
    ASSERT_TRUE(client->subscribe_user_data());
    // Used twice below, inside a snapshot and inside a direct cancel. Direction 0 is a buy, and
    // the stop_price of 0.0 means that there is no stop.
    const std::string order = R"({"instrument":"PF_XBTUSD","time":1567597581495,"qty":102.0,"filled":0.0,)"
                              R"("limit_price":10601.0,"stop_price":0.0,"type":"limit","order_id":"fa98-06c9",)"
                              R"("direction":0,"reduce_only":false,"cli_ord_id":"c1"})";
    ws->line()
        .text(R"({"feed":"open_orders_snapshot","account":"x","orders":[)" + order + "]}")
        .text(R"({"feed":"open_orders","order":{"instrument":"PF_ETHUSD","qty":1,"type":"stop","order_id":"e1",)"
              R"("direction":1},"is_cancel":false,"reason":"new_placed_order_by_user"})")
        .text(R"({"feed":"open_orders","order":{"instrument":"PF_ETHUSD","direction":2},"is_cancel":false})")
        // Removals name the order by id only.
        .text(R"({"feed":"open_orders","order_id":"fa98-06c9","is_cancel":true,"reason":"cancelled_by_user"})")
        .text(R"({"feed":"open_orders","order_id":"e1","is_cancel":true,"reason":"full_fill"})")
        .text(R"({"feed":"open_orders","order_id":"never-seen","is_cancel":true,"reason":"cancelled_by_user"})")
        .text(R"({"feed":"balances_snapshot","account":"x","holding":{"xbt":1.5,"usd":"100"},"seq":1})")
        .text(R"({"feed":"heartbeat","time":1})");
    const std::vector<Event> events = client->poll_events();
    ASSERT_EQ(events.size(), 5u);
    // The market comes from the instrument id itself: no market subscription was made here, yet
    // PF_XBTUSD is reported as BTC/USD.
    Order resting{"fa98-06c9", "c1", kBtcUsd, Side::Buy, OrderType::Limit, OrderStatus::New, dec("102.0"),
                  dec("0.0"), dec("10601.0"), std::nullopt, std::nullopt};
    EXPECT_EQ(std::get<Order>(events[0]), resting);
    EXPECT_EQ(std::get<Order>(events[1]).side, Side::Sell);
    EXPECT_EQ(std::get<Order>(events[1]).order_type, OrderType::StopMarket);  // a stop without a limit
    // The removal carried only the id and a reason, so every other field must equal the order as
    // it was first stored.
    resting.status = OrderStatus::Canceled;
    EXPECT_EQ(std::get<Order>(events[2]), resting);
    // The reason decides the final status: "full_fill" gives Filled. The removal has no amounts,
    // so the filled quantity is raised to the remembered size of 1.
    EXPECT_EQ(std::get<Order>(events[3]).status, OrderStatus::Filled);
    EXPECT_EQ(std::get<Order>(events[3]).filled_quantity.to_string(), "1");
    // Asset names are translated, xbt to BTC. The entries follow the venue's keys in sorted order,
    // usd before xbt, and not the order in the message.
    EXPECT_EQ(std::get<BalanceUpdate>(events[4]),
              (BalanceUpdate{{Balance{"USD", dec("100"), dec("0")}, Balance{"BTC", dec("1.5"), dec("0")}}}));
    EXPECT_TRUE(client->known_orders.empty());

    // From here on the decoder is called directly, because poll_events() drops an unreadable frame
    // and its error would not be seen.
    kraken::KnownOrders known;
    // This cancel contains the whole order, so it can be reported although the memory is empty.
    const auto cancelled = kraken::decode_futures_private(
        R"({"feed":"open_orders","order":)" + order + R"(,"is_cancel":true,"reason":"cancelled_by_user"})", known);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(std::get<Order>(cancelled->at(0)).status, OrderStatus::Canceled);
    // The direction must be a JSON number. The quoted "0" counts as missing and does not become a
    // buy.
    EXPECT_EQ(kraken::decode_futures_private(R"({"feed":"open_orders_snapshot","orders":[{"direction":"0"}]})", known)
                  .error(),
              ExchangeError::deserialization("missing order direction"));
    // A present but unreadable price fails the message and names the field, so the order is not
    // reported as one without a limit.
    EXPECT_EQ(kraken::decode_futures_private(R"({"feed":"open_orders","order":{"instrument":"PF_XBTUSD","qty":1,)"
                                             R"("limit_price":[1],"type":"limit","order_id":"o","direction":0}})",
                                             known)
                  .error(),
              ExchangeError::deserialization("not a number: [1] in field `limit_price`"));
    EXPECT_EQ(kraken::decode_futures_private(R"({"feed":"balances","holding":{"usd":null}})", known).error(),
              ExchangeError::deserialization("not a number: null"));
    // The feed's stop orders: "stop" with the limit it fills at, "take_profit" without one.
    for (const auto& [order_fields, type] :
         {std::pair{std::string(R"("type":"stop","limit_price":7200.0,"stop_price":7400.0)"), OrderType::StopLimit},
          std::pair{std::string(R"("type":"take_profit","limit_price":0.0,"stop_price":35000.0)"),
                    OrderType::StopMarket}}) {
        // Both cases use the same order id and the same memory. The second message is a whole
        // order again, so its own type and stop price must win over what the first one stored. A
        // limit_price of 0.0 means no limit, which makes it a stop-market order.
        const auto stop = kraken::decode_futures_private(
            R"({"feed":"open_orders","order":{"instrument":"PF_XBTUSD","time":1567597581495,"qty":1.0,"filled":0.0,)" +
                order_fields + R"(,"order_id":"st-1","direction":0,"reduce_only":false},"is_cancel":false,)"
                               R"("reason":"new_placed_order_by_user"})",
            known);
        ASSERT_TRUE(stop) << stop.error().to_string();
        ASSERT_EQ(stop->size(), 1u);
        EXPECT_EQ(std::get<Order>(stop->at(0)).order_type, type) << order_fields;
        EXPECT_EQ(std::get<Order>(stop->at(0)).stop_price, dec(type == OrderType::StopLimit ? "7400" : "35000"));
        EXPECT_EQ(std::get<Order>(stop->at(0)).id, "st-1");
    }
    // An account with no holdings is still an update, with an empty list.
    EXPECT_EQ(kraken::decode_futures_private(R"({"feed":"balances","holding":{}})", known)->size(), 1u);
    // With "holding" absent there is no event at all, unlike the spot balances, where absent data
    // gives an empty update.
    EXPECT_TRUE(kraken::decode_futures_private(R"({"feed":"balances"})", known)->empty());
}

// The feed's "qty" is what remains of the order, "filled" what has traded:
// the order's size is the two together, in the snapshot and every update.
TEST_F(KrakenUserStreamTest, FuturesOrderSizesAreWhatRemainsAndWhatFilled) {
    // The sizes are inserted as raw text. This keeps their decimals as written and lets the last
    // check put a quoted "x" where a number belongs.
    const auto order = [](std::string_view qty, std::string_view filled) {
        return R"({"instrument":"PF_XBTUSD","time":1712345678901,"last_update_time":1712345679012,"qty":)" +
               std::string(qty) + R"(,"filled":)" + std::string(filled) +
               R"(,"limit_price":73110.0,"stop_price":0.0,"type":"lmt",)"
               R"("order_id":"a4fd4c1e-0b8b-4a2b-9a33-4fbe2c1f6d10","direction":0,"reduce_only":false})";
    };
    // One frame and what its single order must show. The quantity is the expected total, not the
    // "qty" that stands in the frame.
    struct Case {
        std::string frame;
        OrderStatus status;
        std::string quantity, filled;
    };
    // For 0.0006 remaining and 0.0004 filled the size is 0.0010. Something filled on an open order
    // makes it PartiallyFilled, also in a snapshot, which gives no reason. At a full fill nothing
    // remains, so 0.0 + 0.0001 = 0.0001. A cancel after a partial fill is Canceled but keeps its
    // filled 0.0004.
    const std::vector<Case> cases = {
        {R"({"feed":"open_orders_snapshot","account":"x","orders":[)" + order("0.0006", "0.0004") + "]}",
         OrderStatus::PartiallyFilled, "0.0010", "0.0004"},
        {R"({"feed":"open_orders","order":)" + order("0.001", "0.0") +
             R"(,"is_cancel":false,"reason":"new_placed_order_by_user"})",
         OrderStatus::New, "0.001", "0"},
        {R"({"feed":"open_orders","order":)" + order("0.0006", "0.0004") +
             R"(,"is_cancel":false,"reason":"partial_fill"})",
         OrderStatus::PartiallyFilled, "0.0010", "0.0004"},
        // Recorded from the venue: a wholly filled order leaves the feed with nothing remaining.
        {R"({"feed":"open_orders","order":)" + order("0.0", "0.0001") + R"(,"is_cancel":true,"reason":"full_fill"})",
         OrderStatus::Filled, "0.0001", "0.0001"},
        {R"({"feed":"open_orders","order":)" + order("0.0006", "0.0004") +
             R"(,"is_cancel":true,"reason":"cancelled_by_user"})",
         OrderStatus::Canceled, "0.0010", "0.0004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // A new memory for each case: the frames share one order id, and a remembered order could
        // otherwise supply values that the frame itself should give.
        kraken::KnownOrders known;
        const auto events = kraken::decode_futures_private(c.frame, known);
        ASSERT_TRUE(events) << events.error().to_string();
        ASSERT_EQ(events->size(), 1u);
        const Order& o = std::get<Order>(events->at(0));
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.quantity, dec(c.quantity));
        EXPECT_EQ(o.filled_quantity, dec(c.filled));
        EXPECT_EQ(o.price, dec("73110.0"));
        // The short form "lmt" must read as the same kind as "limit" in the tests above.
        EXPECT_EQ(o.order_type, OrderType::Limit);
    }
    // A remaining size that does not read fails the push, never a zero.
    kraken::KnownOrders known;
    // Taking the bad size as 0 would report an order of just the 0.0001 filled, so the whole
    // message has to fail. Only the kind of error is compared, not its wording.
    EXPECT_EQ(kraken::decode_futures_private(
                  R"({"feed":"open_orders","order":)" + order(R"("x")", "0.0001") + R"(,"is_cancel":false})", known)
                  .error()
                  .kind(),
              ExchangeError::Kind::Deserialization);
}

// The spot token and the futures challenge are not replayed from the first connection. Each
// reconnect goes through the whole login again, inside the poll that notices the drop.
TEST_F(KrakenUserStreamTest, APrivateConnectionThatDropsIsSubscribedAgain) {
    auto spot = make();
    http->ok(kToken);
    ASSERT_TRUE(spot->subscribe_user_data());
    ws->line().drop();
    // The reply for the second token must be queued before the poll, since the poll itself makes
    // the request.
    http->ok(kToken);
    EXPECT_EQ(spot->poll_events(), (std::vector<Event>{Disconnected{}, Reconnected{}}));
    EXPECT_EQ(http->requests.size(), 2u);  // a new token
    ASSERT_EQ(ws->lines.size(), 2u);
    // Both private subscriptions, executions and balances, are sent again.
    EXPECT_EQ(ws->line(1).sent.size(), 2u);

    // A failed resubscription leaves the stream down until the caller subscribes again.
    ws->line(1).drop();
    http->ok(R"({"error":["EAPI:Invalid key"]})");
    // Without Reconnected the caller can tell that the stream did not come back.
    EXPECT_EQ(spot->poll_events(), (std::vector<Event>{Disconnected{}}));
    // The second poll is empty: it neither reports the loss again nor shows another attempt.
    EXPECT_TRUE(spot->poll_events().empty());

    auto fut = futures();
    answer_challenges();
    ASSERT_TRUE(fut->subscribe_user_data());
    // The connector already holds the spot client's connections, so the futures one is reached as
    // the last and not by a fixed index.
    ws->last().drop();
    EXPECT_EQ(fut->poll_events(), (std::vector<Event>{Disconnected{}, Reconnected{}}));
    // Three texts on the new connection: a fresh challenge request and the two signed
    // subscriptions.
    EXPECT_EQ(ws->last().sent.size(), 3u);
}

}  // namespace
}  // namespace olvane::testing
