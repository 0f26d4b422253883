// Coinbase's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/coinbase/client.hpp"
#include "core/exchanges/coinbase/stream_decode.hpp"
#include "core/exchanges/coinbase/venue.hpp"
#include "exchanges/coinbase_fixture.hpp"
#include "support/conformance.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

VenueUnderTest coinbase_under_test() {
    VenueUnderTest v;
    v.capabilities = &coinbase::kCapabilities;
    v.hosts = coinbase::kHosts;
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<CoinbaseClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        client->set_clock(fixed_clock(kCoinbaseNow));
        client->random = counting_bytes;
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        return client;
    };
    v.credentials = coinbase_credentials();
    v.frames = {
        R"({"channel":"market_trades","client_id":"","timestamp":"2023-02-09T20:19:35.39625135Z","sequence_num":0,)"
        R"("events":[{"type":"snapshot","trades":[{"trade_id":"000000000","product_id":"ETH-USD","price":"1260.01",)"
        R"("size":"0.3","side":"BUY","time":"2019-08-14T20:42:27.265Z"},{"trade_id":"1","product_id":"BTCUSD",)"
        R"("price":"1e2","size":"2","side":"SELL","time":"2019-08-14T20:42:27+01:00"}]}]})",
        R"({"channel":"l2_data","client_id":"","timestamp":"2023-02-09T20:32:50.714964855Z","sequence_num":0,)"
        R"("events":[{"type":"snapshot","product_id":"BTC-USD","updates":[{"side":"bid",)"
        R"("event_time":"1970-01-01T00:00:00Z","price_level":"21921.73","new_quantity":"0.06317902"},)"
        R"({"side":"offer","event_time":"1970-01-01T00:00:00Z","price_level":"21921.74","new_quantity":"1.5"}]}]})",
        "{ \"channel\" : \"l2_data\", \"timestamp\":\"2023-02-09T20:32:51.001Z\", \"x\":[1,-2.5,true,null,\"a\\\"\"],"
        " \"events\":[{\"type\":\"update\",\"product_id\":\"ETH-USD\",\"updates\":[{\"side\":\"offer\","
        "\"price_level\":\"21921.74\",\"new_quantity\":\"0\"},{\"price_level\":\"1\",\"new_quantity\":\"2\"}]},"
        "{\"updates\":[]}] }\n",
    };
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return coinbase::decode_hot(f, out); });
    v.document = [](std::string_view frame) { return render(coinbase::decode_document(frame)); };
    // Candle starts in seconds, newest first; the ticker's time is its last trade's.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {R"({"candles":[{"start":"1699999200","low":"36900","high":"37100","open":"37000",)"
                     R"("close":"37050","volume":"12.5"},{"start":"1699995600","low":"36800","high":"37000",)"
                     R"("open":"36850","close":"37000","volume":"10"}]})"},
         .oldest_candle_ms = 1699995600000,
         .ticker = {R"({"trades":[{"trade_id":"34b080bf","product_id":"BTC-USDT","price":"37081.32",)"
                    R"("size":"0.00100000","time":"2023-11-14T22:13:19.512Z","side":"BUY","bid":"","ask":"",)"
                    R"("exchange":"coinbase"}],"best_bid":"37081.31","best_ask":"37081.33"})"},
         .ticker_ms = 1699999999512,
         .balances = {R"({"accounts":[{"uuid":"8bfc20d7-f7c6-4c6c-8a2b-c2a1c0b0b2ad","name":"BTC Wallet",)"
                      R"("currency":"BTC","available_balance":{"value":"1.23","currency":"BTC"},"default":false,)"
                      R"("active":true,"created_at":"2021-05-31T09:59:59Z","type":"ACCOUNT_TYPE_CRYPTO",)"
                      R"("ready":true,"hold":{"value":"0.1","currency":"BTC"}},{"uuid":"9c2a1e0f",)"
                      R"("name":"USDT Wallet","currency":"USDT","available_balance":{"value":"100","currency":"USDT"},)"
                      R"("hold":{"value":"0","currency":"USDT"},"type":"ACCOUNT_TYPE_CRYPTO"}],)"
                      R"("has_next":false,"cursor":"","size":2})"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = {},
         .read_private = {},
         // No batch cancel here.
         .cancel_refused = {},
         .cancel_refused_code = {}},
    };
    return v;
}

const bool registered = register_venue_under_test(coinbase_under_test());

}  // namespace
}  // namespace olvane::testing
