// Upbit's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/stream_decode.hpp"
#include "core/exchanges/upbit/venue.hpp"
#include "exchanges/upbit_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Builds the table entry through which shared conformance code can drive Upbit: the venue's static
// data, a client factory, test credentials, stream frames with two ways to decode them, and sample
// REST replies with the values they should read as. The factory and the decoders are lambdas
// without captures, so the entry holds no client; a call to the factory builds a new one over the
// script and hub passed in. The finished entry goes to the registry during static initialization,
// so registering it needs no call from a test.
VenueUnderTest upbit_under_test() {
    VenueUnderTest v;
    v.capabilities = &upbit::kCapabilities;
    v.hosts = upbit::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        // The transport is handed over by unique_ptr while the HttpScript behind it stays shared,
        // so the caller can go on queueing replies and reading requests after the client exists.
        auto client =
            std::make_unique<UpbitClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        // The local keeps its concrete type until the clock and the connector are set; the return
        // then converts it to a LiveClient pointer. The clock stands at the same instant as in
        // UpbitTest::make, so what the client derives from the time is repeatable.
        client->set_clock(fixed_clock(kUpbitNow));
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = upbit_credentials();
    // Adjacent literals join and only a comma ends a frame, so this list holds four: trade, book,
    // trade, book. The second mixes JSON numbers with figures written as text and has a bid_price
    // of -1. The third puts "type" after other keys and nests an object whose key holds an escaped
    // quote, so a byte reader has to step over values properly. The last two timestamps are the
    // lowest signed and the highest unsigned 64-bit integers.
    v.frames = {
        R"({"type":"trade","code":"KRW-BTC","timestamp":1676965262177,"trade_date":"2023-02-21",)"
        R"("trade_timestamp":1676965262139,"trade_price":32476000.0,"trade_volume":0.00021,"ask_bid":"ASK",)"
        R"("change":"RISE","sequential_id":1676965262139000,"stream_type":"REALTIME"})",
        R"({"type":"orderbook","code":"KRW-ETH","timestamp":1676965262177,"total_ask_size":4.79,)"
        R"("orderbook_units":[{"ask_price":2490000.0,"bid_price":2470000.0,"ask_size":0.18,"bid_size":0.03},)"
        R"({"ask_price":"2500000","bid_price":-1,"ask_size":"0","bid_size":12}],"stream_type":"SNAPSHOT","level":0})",
        "{ \"ask_bid\" : \"BID\", \"x\":[1,-2.5,true,null,{\"a\\\"\":\"\\u00e9\"}], \"type\":\"trade\","
        " \"trade_price\":\"1.5\", \"trade_volume\":2, \"trade_timestamp\":-9223372036854775808 }\n",
        R"({"type":"orderbook","orderbook_units":[],"timestamp":18446744073709551615})",
    };
    // decode_hot appends to a vector it is given, while decode_document returns its result, so
    // each needs its own adapter to fit the entry.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return upbit::decode_hot(f, out); });
    v.document = [](std::string_view frame) { return render(upbit::decode_document(frame)); };
    // Candles newest first, each opening at its UTC date-time; the ticker's
    // time is its last trade's, its best bid and ask come from the book.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {R"([{"market":"USDT-BTC","candle_date_time_utc":"2018-04-18T11:16:00",)"
                     R"("candle_date_time_kst":"2018-04-18T20:16:00","opening_price":8615000,"high_price":8618000,)"
                     R"("low_price":8611000,"trade_price":8616000,"timestamp":1524049594584,)"
                     R"("candle_acc_trade_price":60018891.90054,"candle_acc_trade_volume":6.96780929,"unit":60},)"
                     R"({"market":"USDT-BTC","candle_date_time_utc":"2018-04-18T10:16:00",)"
                     R"("candle_date_time_kst":"2018-04-18T19:16:00","opening_price":8610000,"high_price":8616000,)"
                     R"("low_price":8608000,"trade_price":8615000,"timestamp":1524046594584,)"
                     R"("candle_acc_trade_price":50018891.9,"candle_acc_trade_volume":5.8,"unit":60}])"},
         .oldest_candle_ms = 1524046560000,
         .ticker = {R"([{"market":"USDT-BTC","trade_date":"20180418","trade_time":"102340",)"
                    R"("trade_timestamp":1524047020000,"opening_price":8450000,"high_price":8679000,)"
                    R"("low_price":8445000,"trade_price":8621000,"prev_closing_price":8450000,"change":"RISE",)"
                    R"("acc_trade_price_24h":117210633829.36,"acc_trade_volume_24h":13778.81722931,)"
                    R"("timestamp":1524047026072}])",
                    R"([{"market":"USDT-BTC","timestamp":1524047026100,"total_ask_size":1.1,"total_bid_size":2.2,)"
                    R"("orderbook_units":[{"ask_price":8622000,"bid_price":8620000,"ask_size":0.5,"bid_size":0.7}]}])"},
         .ticker_ms = 1524047020000,
         .balances = {R"([{"currency":"BTC","balance":"1.5","locked":"0.5","avg_buy_price":"101000",)"
                      R"("avg_buy_price_modified":false,"unit_currency":"KRW"},{"currency":"USDT","balance":"100",)"
                      R"("locked":"0","avg_buy_price":"0","avg_buy_price_modified":false,"unit_currency":"KRW"}])"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = {},
         .read_private = {},
         // No batch cancel here.
         .cancel_refused = {},
         .cancel_refused_code = {}},
    };
    // The expected times above show which field is read. For the older candle, 1524046560000 is
    // 10:16:00 UTC, its candle_date_time_utc, and not its "timestamp" of 1524046594584, which lies
    // 34.584 seconds later. ticker_ms equals trade_timestamp, about six seconds before the
    // ticker's own "timestamp".
    return v;
}

// The initializer runs for its side effect; the bool only allows a call at namespace scope. The
// language does not fix the order of such initializers between source files, so the registry must
// be usable whichever runs first.
const bool registered = register_venue_under_test(upbit_under_test());

}  // namespace
}  // namespace olvane::testing
