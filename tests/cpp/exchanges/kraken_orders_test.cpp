// Kraken order entry, advanced orders and derivatives over REST: the forms
// sent, the refusals before anything is sent, and the readers of the venue's
// order, balance and position replies.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/exchanges/kraken/venue.hpp"
#include "exchanges/kraken_fixture.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// Adds the futures counterpart of form(). The futures requests read here carry no leading nonce,
// so their body is compared whole, for example "order_id=o-1". A request without a body reads as
// "", which makes a comparison fail cleanly where form() would dereference an empty optional.
class KrakenOrdersTest : public KrakenTest {
protected:
    // The body of the last futures request.
    std::string body() const { return http->last().body.value_or(""); }
};

// The form a request was sent with, with the client order id the client
// gave an order sent without one ("olex-" and its counter, within the
// venue's length).
std::string with_generated_id(const std::string& form, const OrderRequest& sent, const Order& placed,
                              std::string_view key, std::size_t max_length) {
    // An order with its own id already has it written into the expected form of its case, so
    // nothing is appended. Adding it again would expect the field twice.
    if (sent.client_order_id) return form;
    // A plain EXPECT is used because the fatal ASSERT macros return without a value and so cannot
    // stand in a function that returns a string. The fallback to "" on the next line keeps a
    // missing id from being dereferenced; the prefix check then fails as well.
    EXPECT_TRUE(placed.client_order_id.has_value());
    const std::string id = placed.client_order_id.value_or("");
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test: 0 when the id opens with the prefix, npos otherwise.
    EXPECT_EQ(id.rfind("olex-", 0), 0u) << id;
    // The limit is the caller's, because the two order paths differ: the spot cases pass 18
    // characters, the futures cases 100.
    EXPECT_LE(id.size(), max_length) << id;
    // The id is appended last, so comparing with the result also pins the id's place at the end of
    // the form. It goes in without percent-encoding, which holds as long as made-up ids contain no
    // character that form encoding changes.
    return form + "&" + std::string(key) + "=" + id;
}

// Builds a sell stop of quantity 1. Passing nullopt for the price leaves the order without a
// limit, which is what a StopMarket order needs; a StopLimit passes both, as in trigger 250 and
// limit 249. A test that wants a buy changes the side afterwards.
OrderRequest stop_order(OrderType type, std::string_view stop, std::optional<std::string_view> price,
                        Symbol m = kBtcUsd) {
    // Starting from a market order supplies side, quantity and symbol; the type is then
    // overwritten. The symbol is moved because the parameter is this function's own copy.
    OrderRequest r = market(Side::Sell, "1", std::move(m));
    r.type = type;
    r.stop_price = dec(stop);
    if (price) r.price = dec(*price);
    return r;
}

// Compares whole strings, so the order of the fields matters as much as their values. Quantities
// lose trailing zeros ("1.50" goes out as 1.5), while the limit price here keeps its own
// ("300.50"). The batch form differs on this: there 41000.50 goes out as 41000.5.
TEST_F(KrakenOrdersTest, SpotOrderFormsInTheirOrder) {
    auto client = make();
    // Post-only and IOC can travel together on spot because they are two separate fields, oflags
    // and timeinforce. The futures path has one orderType for both and refuses the pair, which the
    // refusal table below checks.
    OrderRequest ioc = limit(Side::Buy, "1.50", "300.50", kBtcUsd);
    ioc.post_only = true;
    ioc.time_in_force = TimeInForce::Ioc;
    // The space and the ampersand are there to test encoding. They must come out as %20 and %26,
    // since a bare & would end the cl_ord_id value and start a new field.
    ioc.client_order_id = "my id&1";
    OrderRequest gtc = limit(Side::Buy, "2", "300", kBtcUsd);
    // Each pair holds an order and its form up to, but not including, a made-up client id. For the
    // two stop kinds "price" is the trigger and "price2" the limit, so 250 and 249 become
    // price=250&price2=249, while a stop without a limit sends price alone.
    const std::pair<OrderRequest, std::string> cases[] = {
        {ioc, "pair=XBTUSD&type=buy&ordertype=limit&volume=1.5&price=300.50&oflags=post&timeinforce=IOC&"
              "cl_ord_id=my%20id%261"},
        {gtc, "pair=XBTUSD&type=buy&ordertype=limit&volume=2&price=300"},
        {stop_order(OrderType::StopLimit, "250", "249"),
         "pair=XBTUSD&type=sell&ordertype=stop-loss-limit&volume=1&price=250&price2=249"},
        {stop_order(OrderType::StopMarket, "240", std::nullopt),
         "pair=XBTUSD&type=sell&ordertype=stop-loss&volume=1&price=240"},
        {market(Side::Sell, "0.25", Symbol("ETH", "BTC")), "pair=ETHBTC&type=sell&ordertype=market&volume=0.25"},
    };
    // The same reply answers every case, although its description fits only the first. The checks
    // on price and client id therefore show that the returned order is filled from the request and
    // not from the venue's description text.
    for (const auto& [request, expected] : cases) {
        spot_ok(R"({"descr":{"order":"buy 1.5 XBTUSD @ limit 300.50"},"txid":["OU22CG-KLAF2-FWUDD7","X"]})");
        const Result<Order> placed = client->place_order(request);
        // This has to be fatal: the lines after it dereference the result, which holds an error
        // and no order when placement failed.
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/AddOrder");
        // Every order carries a client order id: the caller's, or one made up.
        EXPECT_EQ(form(), with_generated_id(expected, request, *placed, "cl_ord_id", 18));
        // The reply lists two txids, and the first one becomes the order's id.
        EXPECT_EQ(placed->id, "OU22CG-KLAF2-FWUDD7");
        // An AddOrder reply tells nothing about execution, so the order comes back as New with
        // nothing filled, the market order among the cases included. A later query gives the real
        // state.
        EXPECT_EQ(placed->status, OrderStatus::New);
        EXPECT_TRUE(placed->filled_quantity.is_zero());
        EXPECT_EQ(placed->price, request.price);
        if (request.client_order_id) {
            EXPECT_EQ(placed->client_order_id, request.client_order_id);
        }
    }
}

// The venue documents a txid in every AddOrder reply. One without it still
// placed the order: it comes back with its client order id, by which it is
// found again, and never as a failure that would have the caller place it twice.
TEST_F(KrakenOrdersTest, APlacementAnsweredWithoutAnIdKeepsItsClientId) {
    auto spot = make();
    const OrderRequest order = limit(Side::Buy, "2", "300", kBtcUsd);
    // Two ways of having no txid are covered: an empty list and no field at all. Both must give a
    // placed order with an empty id, so callers have to be ready for id "" on a successful result.
    for (const std::string result : {R"({"txid":[]})", R"({"descr":{"order":"buy 2 XBTUSD @ limit 300"}})"}) {
        spot_ok(result);
        const Result<Order> placed = spot->place_order(order);
        ASSERT_TRUE(placed) << result << ": " << placed.error().to_string();
        EXPECT_EQ(placed->id, "");
        ASSERT_TRUE(placed->client_order_id.has_value());
        // The id handed back must equal the one in the request body. If the two differed, the
        // caller would search the venue for an id it has not seen.
        EXPECT_EQ(decode_params(*http->last().body)["cl_ord_id"], *placed->client_order_id);
        EXPECT_EQ(placed->status, OrderStatus::New);
    }
    // A txid that is present but of the wrong type is a different matter from an absent one. The
    // list holds the number 7, which cannot be read as an id, so the reply is reported as
    // malformed.
    spot_ok(R"({"txid":[7]})");
    EXPECT_EQ(spot->place_order(order).error(), ExchangeError::deserialization("missing txid"));

    // The futures path follows the same rule: the status word is "placed", order_id is absent, and
    // the order is still returned with the id that was sent as cliOrdId.
    auto fut = futures();
    http->ok(R"({"result":"success","sendStatus":{"status":"placed","receivedTime":"2019-09-05T16:33:50.734Z"}})");
    const Result<Order> placed = fut->place_order(order);
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "");
    ASSERT_TRUE(placed->client_order_id.has_value());
    EXPECT_EQ(decode_params(body())["cliOrdId"], *placed->client_order_id);
}

// The futures form differs from the spot one in three ways visible here: reduceOnly is written out
// even when false, post-only and IOC replace the orderType instead of adding a field, and a stop
// of either kind is "stp", with limitPrice present only when the order has a limit.
TEST_F(KrakenOrdersTest, FuturesOrderFormsInTheirOrder) {
    auto client = futures();
    // The trailing zeros are deliberate input: 600.0 must go out as stopPrice=600 and 601.00 as
    // limitPrice=601. The helper makes sells, so the side is switched on the next line.
    OrderRequest stop_limit = stop_order(OrderType::StopLimit, "600.0", "601.00", btc_usdt());
    stop_limit.side = Side::Buy;
    OrderRequest ioc = limit(Side::Sell, "2", "30000", btc_usdt());
    ioc.time_in_force = TimeInForce::Ioc;
    ioc.reduce_only = true;
    ioc.client_order_id = "c1";
    OrderRequest post = limit(Side::Sell, "2", "30000", btc_usdt());
    post.post_only = true;
    const std::pair<OrderRequest, std::string> cases[] = {
        {stop_limit,
         "orderType=stp&symbol=PF_XBTUSD&side=buy&size=1&reduceOnly=false&stopPrice=600&triggerSignal=mark&"
         "limitPrice=601"},
        {stop_order(OrderType::StopMarket, "590", std::nullopt, btc_usdt()),
         "orderType=stp&symbol=PF_XBTUSD&side=sell&size=1&reduceOnly=false&stopPrice=590&triggerSignal=mark"},
        {market(Side::Buy, "1", btc_usdt()), "orderType=mkt&symbol=PF_XBTUSD&side=buy&size=1&reduceOnly=false"},
        {ioc, "orderType=ioc&symbol=PF_XBTUSD&side=sell&size=2&reduceOnly=true&limitPrice=30000&cliOrdId=c1"},
        {post, "orderType=post&symbol=PF_XBTUSD&side=sell&size=2&reduceOnly=false&limitPrice=30000"},
    };
    // As on spot, one reply serves the whole table, and the expected body gets the made-up id
    // appended under the futures name cliOrdId.
    for (const auto& [request, expected] : cases) {
        http->ok(R"({"result":"success","sendStatus":{"order_id":"179f9af8-e45e","status":"placed",)"
                 R"("receivedTime":"2019-09-05T16:33:50.734Z","orderEvents":[]}})");
        const Result<Order> placed = client->place_order(request);
        ASSERT_TRUE(placed) << placed.error().to_string();
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/sendorder");
        EXPECT_EQ(body(), with_generated_id(expected, request, *placed, "cliOrdId", 100));
        EXPECT_EQ(placed->id, "179f9af8-e45e");
    }
}

// The venue answers "success" also for an order it did not place; the
// sendStatus's status says so.
TEST_F(KrakenOrdersTest, FuturesPlacementThatWasNotPlacedIsAnError) {
    auto client = futures();
    const OrderRequest order = limit(Side::Buy, "1", "30000", btc_usdt());
    // An empty optional marks a reply that must count as placed. The second and third cases carry
    // an order_id and still fail, so an id alone does not prove a placement. The last has an id
    // but no status word and is accepted. The first has no id, yet the error is about funds, so
    // the status is judged before a missing id matters.
    const std::pair<std::string, std::optional<ExchangeError>> cases[] = {
        {R"({"result":"success","sendStatus":{"status":"insufficientAvailableFunds","receivedTime":"x"}})",
         ExchangeError::insufficient_balance()},
        {R"({"result":"success","sendStatus":{"order_id":"a-1","status":"postWouldExecute","orderEvents":[]}})",
         ExchangeError::order_rejected("kraken-futures", "postWouldExecute")},
        {R"({"result":"success","sendStatus":{"order_id":"a-1","status":"iocWouldNotExecute"}})",
         ExchangeError::order_rejected("kraken-futures", "iocWouldNotExecute")},
        {R"({"result":"success"})", ExchangeError::deserialization("missing sendStatus")},
        {R"({"result":"success","sendStatus":{"status":"placed","order_id":5}})",
         ExchangeError::deserialization("missing order_id")},
        {R"({"result":"success","sendStatus":{"order_id":"a-1"}})", std::nullopt},
    };
    for (const auto& [reply, error] : cases) {
        SCOPED_TRACE(reply);
        http->ok(reply);
        const Result<Order> placed = client->place_order(order);
        // Success and failure need different checks, because error() may be read only from a
        // result that holds one.
        if (!error) {
            EXPECT_TRUE(placed);
        } else {
            ASSERT_FALSE(placed);
            EXPECT_EQ(placed.error(), *error) << placed.error().to_string();
        }
    }
}

TEST_F(KrakenOrdersTest, RefusalsAndChecksComeBeforeAnythingIsSent) {
    // The expected messages contain a run of 18 spaces in the middle. Errors are compared for
    // equality, so the spaces are part of the text; tidying the message in the client or here
    // alone breaks the test.
    const std::string blanks(18, ' ');
    // Builds the full refusal text from the two parts that vary, the feature and the reason, so
    // the table below lists just those.
    const auto feature = [&](const char* f, const char* reason) {
        return ExchangeError::unsupported(std::string("Kraken: ") + f + " cannot be expressed on this order path (" +
                                          reason + ");" + blanks +
                                          "sending the order without it would place a different order than requested");
    };
    OrderRequest reduce = market(Side::Buy, "1", kBtcUsd);
    reduce.reduce_only = true;
    // This order is wrong twice: reduce_only does not exist on spot and the quantity is 0. The
    // table expects the quantity error, which fixes the order in which the two checks run.
    OrderRequest reduce_zero = reduce;
    reduce_zero.quantity = dec("0");
    OrderRequest stp = limit(Side::Buy, "1", "1", kBtcUsd);
    stp.stp = SelfTradePrevention::ExpireBoth;
    OrderRequest fok = limit(Side::Buy, "1", "1", kBtcUsd);
    fok.time_in_force = TimeInForce::Fok;
    // Copied from the FOK order for its other fields; the time in force is replaced straight away,
    // so what remains is post-only together with IOC.
    OrderRequest post_ioc = fok;
    post_ioc.time_in_force = TimeInForce::Ioc;
    post_ioc.post_only = true;
    OrderRequest no_price = limit(Side::Buy, "1", "1", kBtcUsd);
    // The helper sets a price of 1; clearing it gives a limit order that has none.
    no_price.price.reset();
    OrderRequest stop_without = stop_order(OrderType::StopMarket, "1", std::nullopt);
    stop_without.stop_price.reset();
    // One refusal: the market and position mode select and configure the client, and the error is
    // the exact one that the order must produce.
    struct Case {
        MarketKind kind;
        PositionMode mode;
        OrderRequest request;
        ExchangeError error;
    };
    // The table mixes two families. Faults in the order's own values give invalid_order, whatever
    // the venue could do; orders that are valid but cannot be expressed give unsupported. FOK
    // appears for both markets because the reason text differs between them.
    const Case cases[] = {
        {MarketKind::Spot, PositionMode::OneWay, reduce,
         feature("reduce_only on a spot order", "spot holds balances, not positions, and has none to reduce")},
        // The order's own values are checked before the venue's refusals.
        {MarketKind::Spot, PositionMode::OneWay, reduce_zero,
         ExchangeError::invalid_order("quantity must be positive")},
        {MarketKind::UsdMFutures, PositionMode::Hedge, market(Side::Buy, "1", kBtcUsd),
         ExchangeError::unsupported(std::string("Kraken Futures is one-way only; PositionMode::Hedge cannot be") +
                                    std::string(27, ' ') + "expressed on its orders")},
        {MarketKind::Spot, PositionMode::OneWay, market(Side::Buy, "-1", kBtcUsd),
         ExchangeError::invalid_order("quantity must be positive")},
        {MarketKind::Spot, PositionMode::OneWay, no_price, ExchangeError::invalid_order("limit order requires a price")},
        {MarketKind::Spot, PositionMode::OneWay, limit(Side::Buy, "1", "0", kBtcUsd),
         ExchangeError::invalid_order("price must be positive")},
        {MarketKind::Spot, PositionMode::OneWay, stop_without,
         ExchangeError::invalid_order("stop order requires a stop price")},
        {MarketKind::Spot, PositionMode::OneWay, stp,
         feature("a self-trade-prevention policy", "Kraken's order APIs carry no STP field")},
        {MarketKind::Spot, PositionMode::OneWay, fok, feature("a FOK time-in-force", "Kraken's timeinforce is GTC, IOC or GTD")},
        {MarketKind::UsdMFutures, PositionMode::OneWay, fok,
         feature("a FOK time-in-force", "Kraken Futures orderType is mkt, lmt, post or ioc")},
        {MarketKind::UsdMFutures, PositionMode::OneWay, post_ioc,
         feature("post_only together with an IOC time-in-force",
                 "both are Kraken Futures order types and only one is sent")},
    };
    // Market and position mode are set when a client is built, so every case builds its own. The
    // clients share one HTTP script, which lets the single check after the loop cover the whole
    // table. No reply is queued, as no request is expected.
    for (const Case& c : cases) {
        auto client = make(c.kind, {.position_mode = c.mode});
        const Result<Order> placed = client->place_order(c.request);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error(), c.error) << placed.error().to_string();
    }
    EXPECT_TRUE(http->requests.empty());
}

// Spot signals a failed cancel through its error list, futures through a status word inside a
// successful reply. Both must end up as an error for the caller, with an unknown order reading as
// not_found on either path.
TEST_F(KrakenOrdersTest, CancelsAndTheFuturesCancelStatus) {
    auto client = make();
    spot_ok(R"({"count":1})");
    ASSERT_TRUE(client->cancel_order(kBtcUsd, "OU22CG-KLAF2"));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/CancelOrder");
    EXPECT_EQ(form(), "txid=OU22CG-KLAF2");
    http->ok(R"({"error":["EOrder:Unknown order"]})");
    EXPECT_EQ(client->cancel_order(kBtcUsd, "x").error(),
              from_code(ExchangeError::not_found("EOrder:Unknown order"), "kraken"));

    auto fut = futures();
    // An empty optional means the cancel succeeded. Note the last case: a success reply without a
    // cancelStatus counts as cancelled, whereas a placement reply without its sendStatus is an
    // error. The "notFound" reply names no order, so the id in the expected error is the requested
    // one.
    const std::pair<std::string, std::optional<ExchangeError>> cases[] = {
        {R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"o-1","orderEvents":[]}})",
         std::nullopt},
        // An id the venue does not know, or an order already filled, is no
        // cancel; the venue's word for the first is kept as its code.
        {R"({"result":"success","cancelStatus":{"status":"notFound","receivedTime":"x"}})",
         from_code(ExchangeError::not_found("order \"o-1\""), "notFound")},
        {R"({"result":"success","cancelStatus":{"status":"filled","order_id":"o-1"}})",
         ExchangeError::order_rejected("kraken-futures", "filled")},
        {R"({"result":"success"})", std::nullopt},
    };
    for (const auto& [reply, error] : cases) {
        http->ok(reply);
        const Status s = fut->cancel_order(btc_usdt(), "o-1");
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/cancelorder");
        EXPECT_EQ(body(), "order_id=o-1");
        // Folding the status into an optional error lets one comparison cover both outcomes: no
        // error on success, the exact error otherwise.
        EXPECT_EQ(s ? std::nullopt : std::optional<ExchangeError>(s.error()), error) << reply;
    }
}

TEST_F(KrakenOrdersTest, SpotQueryReadsTheOrderOfTheRequestedId) {
    auto client = make();
    // The reply has two prices with different meanings. The one inside "descr" is the limit,
    // 30010.0; the outer one is the average of what was executed, 30005.5. Swapping them would
    // still parse, so the test gives them different values.
    const std::string open = R"({"OBCMZD-JIEE7":{"status":"open","descr":{"pair":"XBTUSD","type":"buy",)"
                             R"("ordertype":"limit","price":"30010.0","price2":"0"},"vol":"2","vol_exec":"0.5",)"
                             R"("cost":"11253.7","price":"30005.5","cl_ord_id":"mine"}})";
    spot_ok(open);
    const Result<Order> o = client->query_order(kBtcUsd, "OBCMZD-JIEE7");
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/QueryOrders");
    EXPECT_EQ(form(), "txid=OBCMZD-JIEE7");
    EXPECT_EQ(o->id, "OBCMZD-JIEE7");
    EXPECT_EQ(o->client_order_id, "mine");
    EXPECT_EQ(o->status, OrderStatus::New);  // partly executed, still open
    EXPECT_EQ(o->quantity.to_string(), "2");
    EXPECT_EQ(o->filled_quantity.to_string(), "0.5");
    // The text is compared, not just the value, so the trailing zero of "30010.0" has to survive
    // the reading.
    EXPECT_EQ(o->price->to_string(), "30010.0");
    EXPECT_EQ(o->average_price->to_string(), "30005.5");

    // The same reply is asked for another id. The reader must look up the requested key and report
    // not_found; taking the first entry would hand back somebody else's order as this one.
    spot_ok(open);
    EXPECT_EQ(client->query_order(kBtcUsd, "OTHER").error(), ExchangeError::not_found("order \"OTHER\""));

    // Every kind the venue has reads onto the nearest of the model's: a
    // triggered kind's "price" is its trigger, its limit "price2"; a
    // trailing kind's are offsets ("+50", "5%"), no prices.
    struct Kind {
        // Both prices are the raw strings put into the reply, since some hold offsets that are no
        // decimals. The last two members have defaults, so rows that only test the kind can leave
        // them out and read as an open order.
        std::string ordertype, price, price2;
        OrderType type;
        std::optional<std::string> limit;
        std::string status = "open";
        OrderStatus read_status = OrderStatus::New;
    };
    // Status and kind are tested together in the first three rows to cover "closed", "canceled"
    // and "expired". A price of "0" means none, as in settle-position. The last row shows the
    // fallback for an unknown kind: it reads as a limit order with its "price" as the limit, 301.
    const Kind kinds[] = {
        {"stop-loss", "250", "0", OrderType::StopMarket, std::nullopt, "closed", OrderStatus::Filled},
        {"stop-loss-limit", "250", "249", OrderType::StopLimit, "249", "canceled", OrderStatus::Canceled},
        {"take-profit", "350", "0", OrderType::StopMarket, std::nullopt, "expired", OrderStatus::Expired},
        {"take-profit-limit", "350", "351", OrderType::StopLimit, "351"},
        {"trailing-stop", "+50", "0", OrderType::StopMarket, std::nullopt},
        {"trailing-stop-limit", "5%", "+10", OrderType::StopLimit, std::nullopt},
        {"iceberg", "300", "0", OrderType::Limit, "300"},
        {"settle-position", "0", "0", OrderType::Market, std::nullopt},
        {"a-kind-to-come-limit", "301", "0", OrderType::Limit, "301"},
    };
    // Neither the pair nor a client id is in these replies, and the order must still read. Average
    // price and executed volume are "0" in all of them.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ordertype);
        spot_ok(R"({"O1":{"status":")" + k.status + R"(","descr":{"type":"sell","ordertype":")" + k.ordertype +
                R"(","price":")" +
                k.price + R"(","price2":")" + k.price2 + R"("},"vol":"1","vol_exec":"0","price":"0"}})");
        const Result<Order> read = client->query_order(kBtcUsd, "O1");
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->order_type, k.type);
        EXPECT_EQ(read->status, k.read_status);
        // Converting to text lets an absent limit compare equal to nullopt. For take-profit-limit
        // the expected value is 351, taken from "price2", and not the trigger 350.
        EXPECT_EQ(read->price ? std::optional<std::string>(read->price->to_string()) : std::nullopt, k.limit);
        // A triggered kind's trigger is its "price"; a trailing one's is an offset.
        const bool triggered = is_stop(k.type) && k.ordertype.rfind("trailing", 0) != 0;
        EXPECT_EQ(read->stop_price, triggered ? std::optional<Decimal>(dec(k.price)) : std::nullopt);
        // The outer "price" is "0" when nothing was executed. It has to read as no average price,
        // since an average of zero would look like a fill at no cost.
        EXPECT_FALSE(read->average_price.has_value());
    }
    // Each reply is broken in one place, and the error text is compared exactly, so a change to
    // the order of the reader's checks does not blur which fault is meant. A missing ordertype
    // reads as the empty word and fails as an unknown kind, not as a missing field.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"O1":{"status":"open","descr":{"type":"hold","ordertype":"limit"},"vol":"1"}})", "unknown side \"hold\""},
        {R"({"O1":{"status":"done","descr":{"type":"buy","ordertype":"limit"},"vol":"1"}})", "unknown status \"done\""},
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"limit"}}})", "missing field vol"},
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"limit","price":[]},"vol":"1"}})",
         "not a number: []"},
        {R"({"O1":{"status":"open","descr":{"type":"buy"},"vol":"1"}})", "unknown order type \"\""},
        // A price that is there must read: it is never silently left out.
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"limit","price":"1"},"vol":"1",)"
         R"("price":"1,5"}})",
         "invalid decimal \"1,5\": Invalid decimal: unknown character in field `price`"},
        {R"({"O1":{"status":"open","descr":{"type":"buy","ordertype":"stop-loss-limit","price":"1",)"
         R"("price2":true},"vol":"1"}})",
         "not a number: true in field `price2`"},
    };
    for (const auto& [result, text] : broken) {
        spot_ok(result);
        EXPECT_EQ(client->query_order(kBtcUsd, "O1").error(), ExchangeError::deserialization(text)) << result;
    }
}

TEST_F(KrakenOrdersTest, FuturesQueryAndItsStatusWords) {
    auto client = futures();
    // The venue's words come in several spellings: upper case with underscores, camel case, and
    // with a space. "order expired" reads as Canceled here, while the spot status "expired" has
    // the result Expired.
    const std::pair<const char*, OrderStatus> statuses[] = {
        {"FULLY_EXECUTED", OrderStatus::Filled}, {"partiallyFilled", OrderStatus::PartiallyFilled},
        {"untouched", OrderStatus::New},          {"ENTERED_BOOK", OrderStatus::New},
        {"order expired", OrderStatus::Canceled}, {"CANCELLED", OrderStatus::Canceled},
        {"REJECTED", OrderStatus::Rejected},
    };
    // The order in the reply stays at 0.5 filled of 2 whatever the word says. FULLY_EXECUTED must
    // still read as Filled, which proves that the status comes from the word and is not worked out
    // from the amounts.
    for (const auto& [word, status] : statuses) {
        http->ok(std::string(R"({"result":"success","orders":[{"order":{"type":"ORDER","orderId":"abc",)") +
                 R"("cliOrdId":"c","symbol":"PF_XBTUSD","side":"sell","quantity":2,"filled":0.5,"limitPrice":30000,)" +
                 R"("orderType":"lmt"},"status":")" + word + R"("}]})");
        const Result<Order> o = client->query_order(btc_usdt(), "abc");
        ASSERT_TRUE(o) << o.error().to_string();
        EXPECT_EQ(o->status, status) << word;
        EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/orders/status");
        // orderIds is a form field whose value is itself a JSON array, so one id goes out as
        // ["abc"]. It is decoded before comparing, as brackets and quotes may be percent-encoded
        // in the body.
        EXPECT_EQ(decode_params(body())["orderIds"], R"(["abc"])");
        // The order carries the symbol it was asked for, although the reply names the contract
        // PF_XBTUSD. The positions test further down differs: there the symbol is read from the
        // contract and comes out as BTC/USD.
        EXPECT_EQ(o->symbol, btc_usdt());
        EXPECT_EQ(o->side, Side::Sell);
        EXPECT_EQ(o->order_type, OrderType::Limit);
        EXPECT_EQ(o->quantity.to_string(), "2");
        EXPECT_EQ(o->filled_quantity.to_string(), "0.5");
        EXPECT_EQ(o->client_order_id, "c");
    }
    EXPECT_EQ(http->requests.size(), std::size(statuses));  // the history is read only for an order not held

    // The endpoint's documented shape names the kind in "type": a plain
    // order resting at a price, or a trigger order.
    struct Shape {
        // One documented order object with the kind and trigger it must give; no trigger is
        // expected for the plain order.
        std::string order;
        OrderType type;
        std::optional<std::string> trigger;
    };
    // None of these objects has an orderType, so the kind must be derived. ORDER gives Limit. For
    // TRIGGER_ORDER the limitPrice decides: 30000 makes it StopLimit, null makes it StopMarket.
    // The trigger is nested in priceTriggerOptions.
    const Shape shapes[] = {
        {R"({"type":"ORDER","orderId":"abc","cliOrdId":null,"symbol":"PF_XBTUSD","side":"buy","quantity":0.1,)"
         R"("filled":0,"limitPrice":1200,"reduceOnly":false,"timestamp":"2023-10-04T11:45:48.884Z"})",
         OrderType::Limit, std::nullopt},
        {R"({"type":"TRIGGER_ORDER","orderId":"abc","symbol":"PF_XBTUSD","side":"buy","quantity":1,"filled":0,)"
         R"("limitPrice":30000,"priceTriggerOptions":{"triggerPrice":30500,"triggerSide":"TRIGGER_ABOVE",)"
         R"("triggerSignal":"MARK_PRICE"}})",
         OrderType::StopLimit, "30500"},
        {R"({"type":"TRIGGER_ORDER","orderId":"abc","symbol":"PF_XBTUSD","side":"sell","quantity":1,"filled":0,)"
         R"("limitPrice":null,"priceTriggerOptions":{"triggerPrice":29500,"triggerSide":"TRIGGER_BELOW",)"
         R"("triggerSignal":"MARK_PRICE"}})",
         OrderType::StopMarket, "29500"},
    };
    for (const Shape& shape : shapes) {
        http->ok(R"({"result":"success","serverTime":"2023-10-04T12:26:48.473Z","orders":[{"order":)" + shape.order +
                 R"(,"status":"TRIGGER_PLACED","updateReason":null,"error":null}]})");
        const Result<Order> o = client->query_order(btc_usdt(), "abc");
        ASSERT_TRUE(o) << shape.order << ": " << o.error().to_string();
        EXPECT_EQ(o->order_type, shape.type) << shape.order;
        EXPECT_EQ(o->stop_price, shape.trigger ? std::optional<Decimal>(dec(*shape.trigger)) : std::nullopt);
        EXPECT_EQ(o->status, OrderStatus::New);
        // Covers both an explicit null (first shape) and an absent cliOrdId (the other two).
        // Neither may turn into an empty string, which would look like an id.
        EXPECT_FALSE(o->client_order_id.has_value());
    }
}

// The status endpoint holds open orders and those that ended in the last
// seconds; an older filled or cancelled order is read from the venue's order
// history, newest events first, page after page.
TEST_F(KrakenOrdersTest, FuturesQueryOfAFinishedOrderReadsTheOrderHistory) {
    auto client = futures();
    // Builds one history entry for order `uid`. An OrderUpdated event holds the order before and
    // after the change under two keys, the other kinds hold it once under "order", so the reader
    // has to pick the right key by kind.
    const auto element = [](const std::string& kind, const std::string& uid, const std::string& order_fields,
                            const std::string& reason) {
        const std::string order = R"({"uid":")" + uid + R"(","tradeable":"PF_XBTUSD","direction":"Sell",)" +
                                  order_fields + R"(,"timestamp":1604937694000,"clientId":"olex-7","reduceOnly":false})";
        // The object opened here is left unclosed on purpose; the reason and the three closing
        // braces added below finish it, the event and the entry.
        const std::string body = kind == "OrderUpdated" ? R"({"oldOrder":)" + order + R"(,"newOrder":)" + order
                                                        : R"({"order":)" + order;
        return R"({"uid":"e-)" + uid + R"(","timestamp":1604937694000,"event":{")" + kind + R"(":)" + body +
               R"(,"reason":")" + reason + R"("}}})";
    };
    // Half a unit filled out of 2, so a partly filled order can be told apart from a full one in
    // the results. History gives amounts as strings and the kind as "Limit", unlike the numbers
    // and "lmt" of the status endpoint.
    const std::string limit_fields = R"("quantity":"2","filled":"0.5","limitPrice":"30000","orderType":"Limit")";
    // `event` is the newest entry about the order and decides the outcome; the other two members
    // are the status and filled amount that it must give.
    struct Case {
        std::string event;
        OrderStatus status;
        std::string filled;
    };
    // The last row needs care: its entry says 0.5 filled, yet 2 is expected. The order is gone
    // from the status endpoint and its newest event is a plain placement, so the full quantity
    // counts as filled. A cancelled or rejected order keeps the 0.5 that the entry gives.
    const Case cases[] = {
        {element("OrderCancelled", "abc", limit_fields, "cancelled_by_user"), OrderStatus::Canceled, "0.5"},
        {element("OrderRejected", "abc", limit_fields, "post_order_failed_because_it_would_filled"),
         OrderStatus::Rejected, "0.5"},
        {element("OrderUpdated", "abc", R"("quantity":"2","filled":"2","limitPrice":"30000","orderType":"Limit")",
                 "full_fill"),
         OrderStatus::Filled, "2"},
        // Neither cancelled nor rejected, and no longer held: it filled.
        {element("OrderPlaced", "abc", limit_fields, "new_user_order"), OrderStatus::Filled, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        http->requests.clear();
        // Three replies in the order they are used. The status endpoint holds nothing. The first
        // history page has another order's entry and an OrderNotFound for this id, neither of
        // which may end the search, and a token for more. The second page has the case's event
        // ahead of an older placement, so the first usable match must win.
        http->ok(R"({"result":"success","orders":[]})")
            .ok(R"({"accountUid":"f7d5571c","len":2,"serverTime":"2022-03-31T20:38:53.677Z","elements":[)" +
                element("OrderCancelled", "other", limit_fields, "cancelled_by_user") + "," +
                element("OrderNotFound", "abc", limit_fields, "") + R"(],"continuationToken":"c3Ry/aW5n"})")
            .ok(R"({"accountUid":"f7d5571c","len":2,"elements":[)" + c.event + "," +
                element("OrderPlaced", "abc", limit_fields, "new_user_order") + "]}");
        const Result<Order> o = client->query_order(btc_usdt(), "abc");
        ASSERT_TRUE(o) << o.error().to_string();
        // One status request and two history pages. This must be fatal, since the lines below
        // index into the list; the list was cleared at the start of the case so that those indexes
        // fit.
        ASSERT_EQ(http->requests.size(), 3u);
        EXPECT_EQ(http->requests[1].method, HttpMethod::Get);
        EXPECT_EQ(http->requests[1].url, "https://futures.kraken.com/api/history/v3/orders?sort=desc");
        // The token contains a slash, which must be sent as %2F in the query string. The sort
        // order is repeated on the second page, because "newest first" has to hold across pages
        // for the first match to be the latest event.
        EXPECT_EQ(http->requests[2].url,
                  "https://futures.kraken.com/api/history/v3/orders?sort=desc&continuation_token=c3Ry%2FaW5n");
        EXPECT_EQ(o->id, "abc");
        EXPECT_EQ(o->status, c.status);
        EXPECT_EQ(o->symbol, btc_usdt());
        EXPECT_EQ(o->side, Side::Sell);
        EXPECT_EQ(o->order_type, OrderType::Limit);
        EXPECT_EQ(o->quantity, dec("2"));
        EXPECT_EQ(o->filled_quantity, dec(c.filled));
        EXPECT_EQ(o->price, dec("30000"));
        EXPECT_EQ(o->client_order_id, "olex-7");
    }

    // Recorded from the venue: an IoC filled at once, placed with "quantity" 0
    // and the filled amount beside it. What it filled is kept, never its 0.
    for (const char* kind : {"OrderPlaced", "OrderUpdated"}) {
        // With quantity "0" and filled "0.1", the order is read as 0.1 filled of 0.1. Taking the
        // quantity as given would report a filled order of size 0. Both event kinds are tried, as
        // they keep the order under different keys.
        http->ok(R"({"result":"success","orders":[]})")
            .ok(R"({"elements":[)" +
                element(kind, "abc", R"("quantity":"0","filled":"0.1","orderType":"IoC","limitPrice":"68.9600")",
                        "new_user_order") +
                "]}");
        const Result<Order> ioc = client->query_order(btc_usdt(), "abc");
        ASSERT_TRUE(ioc) << ioc.error().to_string();
        EXPECT_EQ(ioc->status, OrderStatus::Filled) << kind;
        EXPECT_EQ(ioc->filled_quantity, dec("0.1")) << kind;
        EXPECT_EQ(ioc->quantity, dec("0.1")) << kind;
        EXPECT_EQ(ioc->price, dec("68.96")) << kind;
    }
    // Cancelled after a part filled: the part, of an order no smaller.
    http->ok(R"({"result":"success","orders":[]})")
        .ok(R"({"elements":[)" +
            element("OrderCancelled", "abc", R"("quantity":"0","filled":"0.04","orderType":"Limit","limitPrice":"68")",
                    "cancelled_by_user") +
            "]}");
    // Here the entry says quantity 0 and 0.04 filled. The quantity is raised to 0.04, which keeps
    // the rule that an order's filled amount is not above its quantity.
    const Result<Order> cut = client->query_order(btc_usdt(), "abc");
    ASSERT_TRUE(cut) << cut.error().to_string();
    EXPECT_EQ(cut->status, OrderStatus::Canceled);
    EXPECT_EQ(cut->filled_quantity, dec("0.04"));
    EXPECT_EQ(cut->quantity, dec("0.04"));

    // Neither the endpoint nor the history knows the id.
    http->requests.clear();
    // The history page has no continuation token, so the search ends after it: two requests and a
    // not_found, with no further page asked for.
    http->ok(R"({"result":"success","orders":[]})").ok(R"({"elements":[]})");
    EXPECT_EQ(client->query_order(btc_usdt(), "abc").error(), ExchangeError::not_found("order \"abc\""));
    EXPECT_EQ(http->requests.size(), 2u);
    // Past the pages it reads, an order is looked for no further.
    http->requests.clear();
    http->ok(R"({"result":"success","orders":[]})");
    // Every page holds one empty entry and a token for more, so the history looks endless. The
    // empty object must be skipped without failing the read, and the page limit is what stops the
    // loop.
    for (int i = 0; i < kraken::kOrderHistoryPages; ++i) http->ok(R"({"elements":[{}],"continuationToken":"more"})");
    EXPECT_EQ(client->query_order(btc_usdt(), "abc").error(), ExchangeError::not_found("order \"abc\""));
    // One status request plus exactly the page limit. Tying the number to the constant keeps the
    // test valid when the limit changes.
    EXPECT_EQ(http->requests.size(), 1u + kraken::kOrderHistoryPages);
    // A history that does not read is said so.
    http->ok(R"({"result":"success","orders":[]})").ok(R"({"result":"success"})");
    // A reply without "elements" must not be taken for an empty history. That would tell the
    // caller that the order does not exist, when in truth the question was not answered.
    EXPECT_EQ(client->query_order(btc_usdt(), "abc").error(),
              ExchangeError::deserialization("missing order history elements"));
}

TEST_F(KrakenOrdersTest, OpenOrdersFilterByMarket) {
    auto client = make();
    // Three orders chosen for the filter: O2 is of another market, O1 is the match, and O3 has no
    // "descr" and so no pair or side. The same text is used with and without a filter.
    const std::string open = R"({"open":{"O2":{"status":"open","descr":{"pair":"ETHXBT","type":"sell",)"
                             R"("ordertype":"market"},"vol":"3"},"O1":{"status":"pending","descr":{"pair":"XBTUSDT",)"
                             R"("type":"buy","ordertype":"limit","price":"1"},"vol":"1"},"O3":{"status":"open"}}})";
    spot_ok(open);
    // O3 does not stand in the way here: an entry that does not match the market is left out
    // before its fields are read. Without a filter the same entry fails the whole list, as the
    // next call shows.
    const auto mine = client->open_orders(btc_usdt());
    ASSERT_TRUE(mine) << mine.error().to_string();
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ(mine->at(0).id, "O1");
    spot_ok(open);
    const auto all = client->open_orders(std::nullopt);
    ASSERT_FALSE(all);  // O3 carries no side: the whole list fails
    EXPECT_EQ(all.error(), ExchangeError::deserialization("unknown side \"\""));
    spot_ok(R"({"open":{"O2":{"status":"open","descr":{"pair":"ETHXBT","type":"sell","ordertype":"market"},"vol":"3"}}})");
    const auto listed = client->open_orders(std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->at(0).symbol, Symbol("ETH", "XBT"));
    // A reply without "open" is an error and not an empty list, so a caller cannot mistake it for
    // having no orders at the venue.
    spot_ok(R"({"closed":{}})");
    EXPECT_EQ(client->open_orders(std::nullopt).error(), ExchangeError::deserialization("missing open orders"));

    auto fut = futures();
    // The first contract is in lower case and must still match the market. The second order has no
    // filledSize, which must not fail the list.
    const std::string fopen = R"({"result":"success","openOrders":[{"order_id":"f1","symbol":"pf_xbtusd","side":"buy",)"
                              R"("orderType":"lmt","limitPrice":10640,"unfilledSize":2,"filledSize":1,)"
                              R"("status":"partiallyFilled"},{"order_id":"f2","symbol":"PF_ETHUSD","side":"sell",)"
                              R"("orderType":"stp","unfilledSize":1,"status":"untouched"}]})";
    http->ok(fopen);
    const auto btc = fut->open_orders(btc_usdt());
    ASSERT_TRUE(btc) << btc.error().to_string();
    EXPECT_EQ(http->last().method, HttpMethod::Get);
    ASSERT_EQ(btc->size(), 1u);
    // The venue gives what is left and what is filled, not the total, so the quantity is their
    // sum: 2 unfilled and 1 filled make 3.
    EXPECT_EQ(btc->at(0).quantity.to_string(), "3");
    EXPECT_EQ(btc->at(0).filled_quantity.to_string(), "1");
    EXPECT_EQ(btc->at(0).status, OrderStatus::PartiallyFilled);
    http->ok(fopen);
    const auto every = fut->open_orders(std::nullopt);
    ASSERT_TRUE(every);
    ASSERT_EQ(every->size(), 2u);
    EXPECT_EQ(every->at(1).symbol, Symbol("ETH", "USD"));
    EXPECT_EQ(every->at(1).order_type, OrderType::StopMarket);  // "stp", a stop without a limit
    http->ok(R"({"result":"success"})");
    EXPECT_EQ(fut->open_orders(std::nullopt).error(), ExchangeError::deserialization("missing openOrders"));
}

// Stops are plain orders at Kraken, spot and futures: the id a stop's
// placement returns is cancelled, queried, listed and batch-cancelled on the
// endpoints of every order, one request each.
TEST_F(KrakenOrdersTest, StopOrdersLiveOnTheEndpointsOfEveryOrder) {
    auto spot = make();
    spot_ok(R"({"descr":{"order":"sell 1.00000000 XBTUSD @ stop loss 250.0 -> limit 249.0"},)"
            R"("txid":["OSTOP1-AAAAA-BBBBBB"]})");
    const Result<Order> placed = spot->place_order(stop_order(OrderType::StopLimit, "250", "249"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->id, "OSTOP1-AAAAA-BBBBBB");
    EXPECT_EQ(placed->order_type, OrderType::StopLimit);

    // The client id from the placement is put into the query's reply, so the later check shows
    // that one stop keeps the same id from placement to query.
    spot_ok(R"({"OSTOP1-AAAAA-BBBBBB":{"status":"open","descr":{"pair":"XBTUSD","type":"sell",)"
            R"("ordertype":"stop-loss-limit","price":"250.0","price2":"249.0"},"vol":"1.00000000",)"
            R"("vol_exec":"0.00000000","price":"0.00000","cl_ord_id":")" +
            placed->client_order_id.value_or("") + R"("}})");
    const Result<Order> queried = spot->query_order(kBtcUsd, placed->id);
    ASSERT_TRUE(queried) << queried.error().to_string();
    EXPECT_EQ(form(), "txid=OSTOP1-AAAAA-BBBBBB");
    EXPECT_EQ(queried->order_type, OrderType::StopLimit);
    EXPECT_EQ(queried->status, OrderStatus::New);
    EXPECT_EQ(queried->price, dec("249.0"));
    EXPECT_EQ(queried->client_order_id, placed->client_order_id);

    // A plain order and both stop kinds in one reply. The stop without a limit has price2 "0",
    // which must read as no price, while its trigger 230.0 must not end up as the limit.
    spot_ok(R"({"open":{"OPLAIN-1":{"status":"open","descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit",)"
            R"("price":"240.0","price2":"0"},"vol":"2","vol_exec":"0"},"OSTOP1-AAAAA-BBBBBB":{"status":"open",)"
            R"("descr":{"pair":"XBTUSD","type":"sell","ordertype":"stop-loss-limit","price":"250.0",)"
            R"("price2":"249.0"},"vol":"1","vol_exec":"0"},"OSTOP2":{"status":"open","descr":{"pair":"XBTUSD",)"
            R"("type":"sell","ordertype":"stop-loss","price":"230.0","price2":"0"},"vol":"1","vol_exec":"0"}}})");
    const auto listed = spot->open_orders(kBtcUsd);
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ(listed->at(0).id, "OPLAIN-1");
    EXPECT_EQ(listed->at(0).order_type, OrderType::Limit);
    EXPECT_EQ(listed->at(1).id, "OSTOP1-AAAAA-BBBBBB");
    EXPECT_EQ(listed->at(1).order_type, OrderType::StopLimit);
    EXPECT_EQ(listed->at(2).order_type, OrderType::StopMarket);
    EXPECT_FALSE(listed->at(2).price.has_value());
    for (const Order& o : *listed) EXPECT_EQ(o.status, OrderStatus::New);

    spot_ok(R"({"count":1})");
    ASSERT_TRUE(spot->cancel_order(kBtcUsd, placed->id));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/CancelOrder");
    EXPECT_EQ(form(), "txid=OSTOP1-AAAAA-BBBBBB");
    spot_ok(R"({"count":2})");
    // The venue's count of 2 equals the number of ids, so the cancel is complete and no follow-up
    // query is sent. The request count below depends on that.
    ASSERT_TRUE(spot->cancel_batch(kBtcUsd, {"OPLAIN-1", "OSTOP2"}));
    EXPECT_EQ(form(), "orders[]=OPLAIN-1&orders[]=OSTOP2");
    // Placement, query, list, cancel and batch cancel: five operations, one request each. A second
    // lookup on some endpoint for stops would raise the number.
    EXPECT_EQ(http->requests.size(), 5u);

    auto fut = futures();
    http->ok(R"({"result":"success","sendStatus":{"order_id":"0b8a1c2e-stop","status":"placed",)"
             R"("receivedTime":"2023-10-04T11:45:48.884Z","orderEvents":[]}})");
    const Result<Order> stop = fut->place_order(stop_order(OrderType::StopMarket, "29500", std::nullopt, btc_usdt()));
    ASSERT_TRUE(stop) << stop.error().to_string();
    EXPECT_EQ(stop->id, "0b8a1c2e-stop");
    EXPECT_EQ(stop->order_type, OrderType::StopMarket);
    // The venue's openorders names triggered kinds "stop" and "take_profit".
    http->ok(R"({"result":"success","openOrders":[{"order_id":"f-lmt","symbol":"PF_XBTUSD","side":"buy",)"
             R"("orderType":"lmt","limitPrice":29000,"unfilledSize":1,"status":"untouched","filledSize":0},)"
             R"({"order_id":"0b8a1c2e-stop","symbol":"PF_XBTUSD","side":"sell","orderType":"stop","stopPrice":29500,)"
             R"("unfilledSize":1,"status":"untouched","triggerSignal":"mark_price","filledSize":0},)"
             R"({"order_id":"f-stop-limit","symbol":"PF_XBTUSD","side":"buy","orderType":"stop","limitPrice":7200,)"
             R"("stopPrice":7400,"unfilledSize":1000,"status":"untouched","filledSize":0},)"
             R"({"order_id":"f-tp","symbol":"PF_XBTUSD","side":"sell","orderType":"take_profit","stopPrice":35000,)"
             R"("unfilledSize":1,"status":"untouched","filledSize":0}]})");
    const auto fut_listed = fut->open_orders(btc_usdt());
    ASSERT_TRUE(fut_listed) << fut_listed.error().to_string();
    ASSERT_EQ(fut_listed->size(), 4u);
    // "stop" covers two of the model's kinds, and the limitPrice tells them apart: the second
    // order has none and is StopMarket, the third has 7200 and is StopLimit. The take_profit order
    // has no limit either and reads as StopMarket.
    const OrderType kinds[] = {OrderType::Limit, OrderType::StopMarket, OrderType::StopLimit, OrderType::StopMarket};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fut_listed->at(i).order_type, kinds[i]) << i;
    EXPECT_EQ(fut_listed->at(2).price, dec("7200"));
    // The trigger comes from stopPrice and is absent for the plain limit order. On the third order
    // it is 7400 beside a limit of 7200, so mixing up the two would show.
    const std::optional<Decimal> triggers[] = {std::nullopt, dec("29500"), dec("7400"), dec("35000")};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fut_listed->at(i).stop_price, triggers[i]) << i;
    http->ok(R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"0b8a1c2e-stop"}})")
        .ok(R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"f-lmt"}})");
    // Futures orders are cancelled one by one, so two replies were queued, and the last body names
    // the second id.
    ASSERT_TRUE(fut->cancel_batch(btc_usdt(), {"0b8a1c2e-stop", "f-lmt"}));
    EXPECT_EQ(http->last().url, "https://futures.kraken.com/derivatives/api/v3/cancelorder");
    EXPECT_EQ(body(), "order_id=f-lmt");
}

// The venue's kinds beyond the model's (take-profit, trailing stops with
// offsets for prices, iceberg, settle-position) are listed beside the others.
TEST_F(KrakenOrdersTest, AKindBeyondTheModelNeverFailsTheList) {
    // One unreadable kind would hide the orders beside it if it failed the list. The reply
    // therefore mixes an ordinary limit order with four special kinds, and all five must be
    // returned, in the venue's order.
    auto client = make();
    spot_ok(R"({"open":{"O1":{"status":"open","descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit",)"
            R"("price":"30000.0","price2":"0"},"vol":"1","vol_exec":"0"},"O2":{"status":"open","descr":{)"
            R"("pair":"XBTUSD","type":"sell","ordertype":"trailing-stop-limit","price":"+50.0","price2":"+10.0%"},)"
            R"("vol":"1","vol_exec":"0"},"O3":{"status":"open","descr":{"pair":"XBTUSD","type":"sell",)"
            R"("ordertype":"take-profit","price":"40000.0","price2":"0"},"vol":"1","vol_exec":"0"},)"
            R"("O4":{"status":"open","descr":{"pair":"XBTUSD","type":"buy","ordertype":"iceberg","price":"29000.0",)"
            R"("price2":"0"},"vol":"10","vol_exec":"0"},"O5":{"status":"pending","descr":{"pair":"XBTUSD",)"
            R"("type":"sell","ordertype":"settle-position","price":"0","price2":"0"},"vol":"1","vol_exec":"0"}}})");
    const auto listed = client->open_orders(std::nullopt);
    ASSERT_TRUE(listed) << listed.error().to_string();
    ASSERT_EQ(listed->size(), 5u);
    const OrderType kinds[] = {OrderType::Limit, OrderType::StopLimit, OrderType::StopMarket, OrderType::Limit,
                               OrderType::Market};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(listed->at(i).order_type, kinds[i]) << listed->at(i).id;
    EXPECT_FALSE(listed->at(1).price.has_value());  // offsets, not prices
    EXPECT_EQ(listed->at(3).price, dec("29000.0"));
    EXPECT_EQ(listed->at(4).symbol, Symbol("BTC", "USD"));
}

TEST_F(KrakenOrdersTest, BalancesAreNamedAsSymbolsNameTheirAssetsAndSortedByName) {
    auto client = make();
    // The figures come as strings and as bare numbers, and both must read. Free is balance less
    // hold: 25435.21 - 8249.76 = 17185.45 for USD. USDT holds 2 of 1, which would give -1 and is
    // cut to 0. XETH has neither figure and stays in the list with zeros.
    spot_ok(R"({"ZUSD":{"balance":"25435.21","hold_trade":"8249.76"},"XXBT":{"balance":1.0,"hold_trade":0.25},)"
            R"("USDT":{"balance":"1","hold_trade":"2"},"XETH":{"credit":"1"}})");
    const auto spot = client->balances();
    ASSERT_TRUE(spot) << spot.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/BalanceEx");
    // Free is worked out from the two figures and never goes below zero; the
    // assets are named as the symbols name them (XXBT is BTC, ZUSD is USD).
    const std::vector<Balance> expected{{"BTC", dec("0.75"), dec("0.25")},
                                        {"ETH", dec("0"), dec("0")},
                                        {"USD", dec("17185.45"), dec("8249.76")},
                                        {"USDT", dec("0"), dec("2")}};
    EXPECT_EQ(*spot, expected);

    // A balance held apart keeps its suffix; a code the table lacks is
    // upper-cased; two codes of one asset make one balance.
    spot_ok(R"({"XBT.F":{"balance":"2"},"dot.s":{"balance":"3"},"XXDG":{"balance":"5"},"XBT":{"balance":"1"},)"
            R"("XXBT":{"balance":"0.5","hold_trade":"0.5"}})");
    // XXBT and XBT are added up under BTC: free is (0.5 - 0.5) + 1 = 1 and held is 0.5. XBT.F
    // stays a separate BTC.F, because merging it would show funds held apart as free.
    const std::vector<Balance> named{{"BTC", dec("1"), dec("0.5")},
                                     {"BTC.F", dec("2"), dec("0")},
                                     {"DOGE", dec("5"), dec("0")},
                                     {"DOT.S", dec("3"), dec("0")}};
    EXPECT_EQ(client->balances().value(), named);

    auto fut = futures();
    // Only the flex account's currencies are read; the cash balance of 1 does not appear in the
    // result. Held is quantity less available: 10 - 4 = 6 for XBT. Without "available" the full 10
    // is free, and for USD 12 available of 10 gives 0 held, not -2.
    http->ok(R"({"result":"success","accounts":{"cash":{"balances":{"xbt":1}},"flex":{"currencies":{)"
             R"("USD":{"quantity":10,"available":12},"XBT":{"quantity":10,"available":4},"ETH":{"quantity":10}}}}})");
    const auto flex = fut->balances();
    ASSERT_TRUE(flex) << flex.error().to_string();
    const std::vector<Balance> fexpected{
        {"BTC", dec("4"), dec("6")}, {"ETH", dec("10"), dec("0")}, {"USD", dec("12"), dec("0")}};
    EXPECT_EQ(*flex, fexpected);
    http->ok(R"({"result":"success","accounts":{}})");
    EXPECT_EQ(fut->balances().error(), ExchangeError::deserialization("missing flex currencies"));
    // A list where an object is expected is malformed, unlike an empty object. It must not read as
    // an account without funds.
    spot_ok("[]");
    EXPECT_EQ(client->balances().error(), ExchangeError::deserialization("missing balances"));
}

TEST_F(KrakenOrdersTest, BatchFormAndLegResults) {
    auto client = make();
    OrderRequest leg0 = limit(Side::Buy, "1.200", "40000", kBtcUsd);
    OrderRequest leg1 = limit(Side::Sell, "0.5", "41000.50", kBtcUsd);
    leg1.post_only = true;
    leg1.time_in_force = TimeInForce::Ioc;
    leg1.client_order_id = "b1";
    // Entries answer the legs by position: the first was placed, the second refused for lack of
    // funds. The call itself succeeds, and the refusal appears only in its own leg, so callers
    // must check every leg.
    spot_ok(R"({"orders":[{"txid":"65LRD3-AHGRA","descr":{"order":"x"}},{"error":"EOrder:Insufficient funds"}]})");
    const auto legs = client->place_batch({leg0, leg1});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/AddOrderBatch");
    ASSERT_EQ(legs->size(), 2u);
    ASSERT_TRUE(legs->at(0));
    // The leg sent without a client order id was given one.
    const std::string id0 = legs->at(0)->client_order_id.value_or("");
    EXPECT_EQ(id0.rfind("olex-", 0), 0u);
    // The pair is sent once for the whole batch and the other fields are numbered per leg. The
    // made-up id is spliced in because it is not known beforehand. Prices and quantities both lose
    // trailing zeros here: 1.200 becomes 1.2 and 41000.50 becomes 41000.5.
    EXPECT_EQ(form(),
              "pair=XBTUSD&orders[0][ordertype]=limit&orders[0][type]=buy&orders[0][volume]=1.2&"
              "orders[0][price]=40000&orders[0][cl_ord_id]=" + id0 + "&orders[1][ordertype]=limit&"
              "orders[1][type]=sell&orders[1][volume]=0.5&orders[1][price]=41000.5&orders[1][oflags]=post&"
              "orders[1][timeinforce]=IOC&orders[1][cl_ord_id]=b1");
    EXPECT_EQ(legs->at(0)->id, "65LRD3-AHGRA");
    EXPECT_EQ(legs->at(0)->status, OrderStatus::New);
    EXPECT_EQ(legs->at(1).error(), ExchangeError::insufficient_balance());

    // Fewer reply entries than legs: the unanswered leg is an error of its
    // own, not dropped; a txid list counts.
    spot_ok(R"({"orders":[{"txid":["T1"]}]})");
    const auto short_reply = client->place_batch({leg0, leg1});
    ASSERT_TRUE(short_reply);
    ASSERT_EQ(short_reply->size(), 2u);
    EXPECT_EQ(short_reply->at(0)->id, "T1");
    // Whether the unanswered leg reached the market is unknown, so its message tells the caller to
    // look before placing again. Only that part of the text is checked.
    EXPECT_NE(short_reply->at(1).error().message().find("look it up before placing it again"), std::string::npos);
    // An entry without an error or a txid was placed: it keeps its client order id.
    spot_ok(R"({"orders":[{"descr":{"order":"buy 1.2 XBTUSD @ limit 40000"}},{"txid":{}}]})");
    // The two entries show the line between absent and malformed: without a txid the leg counts as
    // placed with id "", while a txid that is an object cannot be read and makes that leg an
    // error.
    const auto unnamed = client->place_batch({leg0, leg1});
    ASSERT_TRUE(unnamed);
    ASSERT_TRUE(unnamed->at(0)) << unnamed->at(0).error().to_string();
    EXPECT_EQ(unnamed->at(0)->id, "");
    EXPECT_TRUE(unnamed->at(0)->client_order_id.has_value());
    EXPECT_EQ(unnamed->at(1).error(), ExchangeError::deserialization("missing txid in AddOrderBatch entry"));
    // Without an "orders" list no leg can be judged, so the call as a whole fails instead of
    // returning a list of legs.
    spot_ok(R"({})");
    EXPECT_EQ(client->place_batch({leg0}).error(), ExchangeError::deserialization("missing orders in AddOrderBatch"));
}

TEST_F(KrakenOrdersTest, BatchRefusalsSendNothing) {
    auto client = make();
    const OrderRequest ok = limit(Side::Buy, "1", "40000", kBtcUsd);
    OrderRequest fok = ok;
    fok.time_in_force = TimeInForce::Fok;
    OrderRequest reduce = ok;
    reduce.reduce_only = true;

    const auto empty = client->place_batch({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A leg that the venue cannot express refuses the whole batch, even as the last of three; the
    // two good legs ahead of it are not sent. This differs from an invalid leg, which becomes an
    // error of its own.
    EXPECT_TRUE(client->place_batch({ok, ok, fok}).error().is_unsupported());
    EXPECT_TRUE(client->place_batch({ok, reduce}).error().is_unsupported());
    // A leg that fails the order checks is its own error leg; with no other, nothing is sent.
    const auto invalid = client->place_batch({market(Side::Buy, "0", kBtcUsd)});
    ASSERT_TRUE(invalid);
    ASSERT_EQ(invalid->size(), 1u);
    EXPECT_EQ(invalid->at(0).error(), ExchangeError::invalid_order("quantity must be positive"));
    // Legs of two markets would all be placed on the first leg's pair.
    EXPECT_EQ(client->place_batch({ok, limit(Side::Buy, "1", "2000", Symbol("ETH", "USD"))}).error(),
              ExchangeError::invalid_order(
                  "every order of a Kraken batch must be for one market; BTC/USD and ETH/USD were given"));
    // Kraken Futures has no such request: the spot one would reach its host signed the spot way.
    auto fut = futures();
    const auto refused = fut->place_batch({ok, ok});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ExchangeError::unsupported(std::string(kraken::kFuturesBatchRefusal)));
    // An empty batch succeeds on spot but is refused on futures, so the market is checked before
    // the number of legs.
    EXPECT_TRUE(fut->place_batch({}).error().is_unsupported());
    EXPECT_TRUE(http->requests.empty());
}

// AddOrderBatch takes each order's fields as AddOrder does: a stop leg goes
// out with its trigger as "price" and its limit as "price2".
TEST_F(KrakenOrdersTest, BatchStopLegsCarryTheirTriggers) {
    auto client = make();
    OrderRequest stop_limit = stop_order(OrderType::StopLimit, "250.0", "249.50");
    stop_limit.client_order_id = "s1";
    OrderRequest stop_market = stop_order(OrderType::StopMarket, "240", std::nullopt);
    stop_market.client_order_id = "s2";
    // The invalid leg is put first so that the numbering shifts: the stops are legs 1 and 2 for
    // the caller but go out as orders[0] and orders[1].
    OrderRequest invalid = stop_market;
    invalid.quantity = dec("0");
    spot_ok(R"({"orders":[{"txid":"OSTOP-LIMIT","descr":{"order":"x"}},{"txid":"OSTOP-MARKET"}]})");
    const auto legs = client->place_batch({invalid, stop_limit, stop_market});
    ASSERT_TRUE(legs) << legs.error().to_string();
    EXPECT_EQ(form(),
              "pair=XBTUSD&orders[0][ordertype]=stop-loss-limit&orders[0][type]=sell&orders[0][volume]=1&"
              "orders[0][price]=250&orders[0][price2]=249.5&orders[0][cl_ord_id]=s1&"
              "orders[1][ordertype]=stop-loss&orders[1][type]=sell&orders[1][volume]=1&orders[1][price]=240&"
              "orders[1][cl_ord_id]=s2");
    // Results must be mapped back to the caller's positions. Reply entry 0 belongs to leg 1 and
    // entry 1 to leg 2, with the unsent leg's own error at 0. Matching by reply position alone
    // would give each stop the wrong id.
    ASSERT_EQ(legs->size(), 3u);
    EXPECT_EQ(legs->at(0).error(), ExchangeError::invalid_order("quantity must be positive"));
    ASSERT_TRUE(legs->at(1));
    EXPECT_EQ(legs->at(1)->id, "OSTOP-LIMIT");
    EXPECT_EQ(legs->at(1)->order_type, OrderType::StopLimit);
    EXPECT_EQ(legs->at(1)->price, dec("249.50"));
    ASSERT_TRUE(legs->at(2));
    EXPECT_EQ(legs->at(2)->id, "OSTOP-MARKET");
    EXPECT_EQ(legs->at(2)->order_type, OrderType::StopMarket);
}

TEST_F(KrakenOrdersTest, ASpotBatchCancelCountedShortIsReadOrderByOrder) {
    auto client = make();
    // Fewer cancelled than asked: each order's state says which were not.
    spot_ok(R"({"count":1})");
    spot_ok(R"({"A":{"status":"canceled"},"B":{"status":"closed"}})");
    // Two replies were queued: the short count, then the state of the orders. A is canceled and
    // counts as done, B was closed and so not cancelled, and C is missing from the answer. The
    // error names both failures with their reasons.
    EXPECT_EQ(client->cancel_batch(kBtcUsd, {"A", "B", "C"}).error(),
              ExchangeError::order_rejected("batch", R"(2 of 3 orders not cancelled ("B", "C"): )"
                                                     R"(order "B" (code "closed"): "the order is \"closed\""; )"
                                                     R"(order "C": "the venue knows no such order")"));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/QueryOrders");
    // The lookup asks for all three ids in one request, as the count does not say which one was
    // cancelled. They are joined by commas, sent as %2C.
    EXPECT_EQ(form(), "txid=A%2CB%2CC");
    // A reply without a count proves nothing either.
    spot_ok(R"({})");
    spot_ok(R"({"A":{"status":"canceled"}})");
    // The count is missing, but the query shows A as canceled, so the batch succeeds. The count
    // alone does not decide; the orders' states do.
    EXPECT_TRUE(client->cancel_batch(kBtcUsd, {"A"}));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/QueryOrders");
}

TEST_F(KrakenOrdersTest, CancelBatchAndAmend) {
    auto client = make();
    // Nothing to cancel is a success without a request. The count of four further down confirms
    // that nothing was sent here.
    EXPECT_TRUE(client->cancel_batch(kBtcUsd, {}));
    spot_ok(R"({"count":2})");
    ASSERT_TRUE(client->cancel_batch(kBtcUsd, {"A", "B&C"}));
    EXPECT_EQ(http->last().url, "https://api.kraken.com/0/private/CancelOrderBatch");
    EXPECT_EQ(form(), "orders[]=A&orders[]=B%26C");

    auto fut = futures();
    http->ok(R"({"result":"success","cancelStatus":{"status":"cancelled"}})")
        .ok(R"({"result":"error","error":"requiredArgumentMissing"})")
        .ok(R"({"result":"success","cancelStatus":{"status":"cancelled"}})");
    // The second of three replies is a failure. The error counts it and names its id, so the
    // caller knows that f1 and f3 are cancelled.
    EXPECT_EQ(fut->cancel_batch(btc_usdt(), {"f1", "f2", "f3"}).error(),
              ExchangeError::order_rejected("batch", R"(1 of 3 orders not cancelled ("f2"): order "f2" )"
                                                     R"((code "kraken-futures"): "requiredArgumentMissing")"));
    // One spot batch request and three futures cancels. Stopping at the failed f2 would give 3 and
    // leave f3 resting in the market.
    EXPECT_EQ(http->requests.size(), 4u);  // the third id is tried all the same
    EXPECT_EQ(body(), "order_id=f3");

    // An edit takes two requests. EditOrder answers with the id of a replacement order, and the
    // second reply is the query that reads that order in full.
    spot_ok(R"({"status":"ok","txid":"OFVXHJ-KPQ3B","originaltxid":"OHYO67"})");
    spot_ok(R"({"OFVXHJ-KPQ3B":{"status":"open","descr":{"type":"buy","ordertype":"limit","price":"19500.0"},)"
            R"("vol":"2.5","vol_exec":"0"}})");
    const Result<Order> amended = client->amend_order(kBtcUsd, "OHYO67", std::nullopt, dec("2.50"));
    ASSERT_TRUE(amended) << amended.error().to_string();
    EXPECT_EQ(http->requests.at(4).url, "https://api.kraken.com/0/private/EditOrder");
    // An absent price must be left out of the form, not sent empty or as 0, so that the edit
    // changes the volume alone.
    EXPECT_EQ(decode_params(*http->requests.at(4).body).count("price"), 0u);
    EXPECT_NE(http->requests.at(4).body->find("&txid=OHYO67&pair=XBTUSD&volume=2.5"), std::string::npos);
    // The query must use the new id, OFVXHJ-KPQ3B. The old one, OHYO67, names the order that was
    // replaced.
    EXPECT_EQ(form(), "txid=OFVXHJ-KPQ3B");
    EXPECT_EQ(amended->id, "OFVXHJ-KPQ3B");
    spot_ok(R"({"status":"ok"})");
    // A placement without a txid is accepted, but an edit is not: here the id is what the order
    // would be read back by.
    EXPECT_EQ(client->amend_order(kBtcUsd, "O", dec("1"), std::nullopt).error(),
              ExchangeError::deserialization("missing txid"));

    // The refusals below are decided without the network, which the count at the end proves by
    // staying the same.
    const std::size_t sent = http->requests.size();
    EXPECT_EQ(fut->amend_order(btc_usdt(), "f1", dec("1"), std::nullopt).error(),
              ExchangeError::unsupported("Kraken Futures edit is a separate endpoint"));
    OcoRequest oco;
    oco.symbol = kBtcUsd;
    oco.quantity = dec("1");
    for (kit::ClientBase* c : std::initializer_list<kit::ClientBase*>{client.get(), fut.get()})
        EXPECT_EQ(c->place_oco(oco).error(),
                  ExchangeError::unsupported("Kraken has no OCO order-list; use conditional-close orders"));
    EXPECT_EQ(http->requests.size(), sent);
}

// The open positions reply has no leverage in it. The value reported is the one the client
// remembers from set_leverage, so it may change only when the venue has accepted the request;
// otherwise positions would show a leverage that is not in force.
TEST_F(KrakenOrdersTest, LeverageIsKeptOnlyOnceTheVenueTookIt) {
    auto client = futures();
    const std::string position = R"({"result":"success","openPositions":[{"side":"long","symbol":"PF_XBTUSD",)"
                                 R"("price":9392.749993345933,"size":10000}]})";
    http->ok(R"({"result":"success"})").ok(position);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 1));
    EXPECT_EQ(http->requests.at(0).url, "https://futures.kraken.com/derivatives/api/v3/leveragepreferences");
    EXPECT_EQ(http->requests.at(0).method, HttpMethod::Put);
    EXPECT_EQ(*http->requests.at(0).body, "symbol=PF_XBTUSD&maxLeverage=1");
    auto positions = client->positions(std::nullopt);
    ASSERT_TRUE(positions) << positions.error().to_string();
    EXPECT_EQ(positions->at(0).leverage.to_string(), "1");

    http->ok(R"({"result":"error","error":"invalidArgument"})").ok(position);
    EXPECT_EQ(client->set_leverage(btc_usdt(), 20).error(),
              from_code(ExchangeError::invalid_symbol("invalidArgument"), "invalidArgument"));
    positions = client->positions(btc_usdt());
    ASSERT_TRUE(positions);
    // The refused 20 must leave the earlier 1 in place. After the next call is accepted, the same
    // query reports 20.
    EXPECT_EQ(positions->at(0).leverage.to_string(), "1");

    http->ok(R"({"result":"success"})").ok(position);
    ASSERT_TRUE(client->set_leverage(btc_usdt(), 20));
    positions = client->positions(btc_usdt());
    ASSERT_TRUE(positions);
    const Position& p = positions->at(0);
    EXPECT_EQ(p.leverage.to_string(), "20");
    EXPECT_EQ(p.symbol, Symbol("BTC", "USD"));
    EXPECT_EQ(p.side, PositionSide::Long);
    EXPECT_EQ(p.quantity.to_string(), "10000");
    // The venue sends this as a bare JSON number with sixteen digits. Comparing the text shows
    // that none of them is lost or rounded on the way.
    EXPECT_EQ(p.entry_price.to_string(), "9392.749993345933");
    EXPECT_EQ(p.margin_mode, MarginMode::Cross);
}

TEST_F(KrakenOrdersTest, PositionsMarginModeAndClose) {
    auto client = futures();
    http->ok(R"({"result":"success","openPositions":[{"side":"both","symbol":"PF_XBTUSD"}]})");
    EXPECT_EQ(client->positions(std::nullopt).error(), ExchangeError::deserialization("unknown position side \"both\""));
    http->ok(R"({"result":"success","openPositions":[{"side":"long","symbol":"PF_ETHUSD","size":1}]})");
    // The ETH position is filtered out and leaves an empty list, which is a success. A reply
    // without openPositions is an error, as the next check shows.
    EXPECT_TRUE(client->positions(btc_usdt())->empty());
    http->ok(R"({"result":"success"})");
    EXPECT_EQ(client->positions(std::nullopt).error(), ExchangeError::deserialization("missing openPositions"));

    http->ok(R"({"result":"success","openPositions":[]})");
    // Closing reads the open positions first. With none there, it ends in not_found and sends no
    // order.
    EXPECT_EQ(client->close_position(kBtcUsd).error(), ExchangeError::not_found("no open position for BTC/USD"));
    // Two replies: the position read, then the order placed from it. A short of 3 is closed by a
    // market buy of 3, with reduceOnly so that it cannot open a position the other way.
    http->ok(R"({"result":"success","openPositions":[{"side":"short","symbol":"PF_XBTUSD","size":3,"price":1}]})")
        .ok(R"({"result":"success","sendStatus":{"order_id":"close-1","status":"placed"}})");
    const Result<Order> closed = client->close_position(kBtcUsd);
    ASSERT_TRUE(closed) << closed.error().to_string();
    // The closing order carries a client order id too, by which it is found again.
    ASSERT_TRUE(closed->client_order_id.has_value());
    EXPECT_EQ(body(), "orderType=mkt&symbol=PF_XBTUSD&side=buy&size=3&reduceOnly=true&cliOrdId=" +
                          *closed->client_order_id);
    EXPECT_EQ(closed->side, Side::Buy);

    const std::size_t sent = http->requests.size();
    // Cross is already the account's mode, so asking for it succeeds without a request; isolated
    // is refused on both clients.
    EXPECT_TRUE(client->set_margin_mode(kBtcUsd, MarginMode::Cross));
    auto spot = make();
    for (kit::ClientBase* c : std::initializer_list<kit::ClientBase*>{client.get(), spot.get()})
        EXPECT_EQ(c->set_margin_mode(kBtcUsd, MarginMode::Isolated).error(),
                  ExchangeError::unsupported(
                      "Kraken Futures flex account is cross-margin; isolated is not switchable per-symbol"));
    // Only the start of the message is compared, and 30 is exactly the length of the expected
    // text. The hedge client shares the HTTP script, so the final count covers it too.
    EXPECT_EQ(futures(PositionMode::Hedge)->close_position(kBtcUsd).error().message().substr(0, 30),
              "Kraken Futures is one-way only");
    // A spot client has no futures account to send these to.
    EXPECT_TRUE(spot->positions(std::nullopt).error().is_unsupported());
    EXPECT_TRUE(spot->set_leverage(kBtcUsd, 5).error().is_unsupported());
    EXPECT_TRUE(spot->close_position(kBtcUsd).error().is_unsupported());
    EXPECT_EQ(http->requests.size(), sent);
}

}  // namespace
}  // namespace olvane::testing
