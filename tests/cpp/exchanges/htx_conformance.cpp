// HTX's entry in the conformance table.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "exchanges/htx_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Builds one table row that describes HTX to the shared conformance support, and registers it
// during static initialisation. The row carries a factory for clients over a scripted transport
// and a fake stream connector, raw market frames with two decoders to read them, and a set of
// venue replies for spot and another for USD-M futures. Expected values sit beside the replies
// they are read from, as oldest_candle_ms does beside candles, so a change to one needs the
// matching change to the other.
VenueUnderTest htx_under_test() {
    VenueUnderTest v;
    v.capabilities = &htx::kCapabilities;
    v.hosts = htx::kHosts;
    // Each call builds a new client. The client owns its transport and connector, but the script
    // and the hub behind them are shared pointers, so a caller that keeps its own copies can still
    // queue replies and inspect what was sent. Empty credentials are passed on as they are.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        auto client =
            std::make_unique<HtxClient>(std::make_unique<ScriptedTransport>(http), config, std::move(credentials));
        // Signed queries carry the time as a Timestamp parameter, so a fixed clock keeps them
        // reproducible: kHtxNow is sent as 2017-05-11T15:19:30.
        client->set_clock(fixed_clock(kHtxNow));
        // The hub is used as the caller hands it over. HtxTest prepares its own hub with
        // htx_answer_auth, but nothing here does, so a test that needs a login admitted must
        // script the answer itself.
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        // Kept short so that a login the hub leaves unanswered does not hold up a test for long.
        client->login_timeout = std::chrono::milliseconds(20);
        return client;
    };
    v.credentials = htx_credentials();
    // Adjacent literals join into one frame and only a comma ends it, so a lost comma would
    // silently merge two frames. Between them the frames mix numbers with numeric texts, an id
    // beyond 64 bits, a negative time and one of 2^64-1, an unknown direction, a three-element
    // level, a "ch" repeated inside "tick", and unknown nested values with escapes. The last has
    // loose whitespace, puts "tick" before "ch" and names ethbtc, which kBtc does not hold.
    v.frames = {
        R"({"ch":"market.btcusdt.trade.detail","ts":1630994963175,"tick":{"id":137005445109,"ts":1630994963173,)"
        R"("data":[{"id":137005445109359286410323766,"ts":1630994963173,"tradeId":102523573486,"amount":0.006754,)"
        R"("price":52648.62,"direction":"buy"},{"id":1,"ts":-5,"amount":"0.5","price":"52648.60","direction":"sell-x"}]}})",
        R"({"ch":"market.btcusdt.depth.step0","ts":1630983549503,"tick":{"bids":[[52690.69,0.36281],[52690.68,0.2]],)"
        R"("asks":[[52690.7,2.2627],["52690.71","1e2",3]],"version":136998124622,"ts":1630983549500}})",
        R"({"ch":"market.BTC-USDT.depth.step0","ts":1,"tick":{"mrid":1,"id":2,"bids":[[13081.8,1]],"asks":[],)"
        R"("ts":18446744073709551615,"version":-1,"ch":"market.BTC-USDT.depth.step0","x":{"k":[true,null,-1.25,"a\"\u00e9\n"]}},"status":"ok"})",
        " { \"tick\" : { \"data\" : [ { \"price\" : 1.50 , \"amount\" : 2, \"direction\" : \"buy\" } ] } ,"
        " \"ch\" : \"market.ethbtc.trade.detail.x\" }\n",
    };
    // kBtc holds both spellings, btcusdt and BTC-USDT, so one map serves the spot and the swap
    // frames. The document reader below must be given the same map, or the two readers could
    // differ for a reason that has nothing to do with decoding.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return htx::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(htx::decode_market_document(frame, kBtc)); };
    // Candle ids are open times in seconds. Spot lists the newest first; the
    // swaps' rows are read in either order, here the oldest first.
    const std::string newer = R"({"id":1629766800,"open":49056.37,"close":49025.51,"low":49022.86,"high":49056.38,)"
                              R"("amount":3.946281917950917,"vol":193489.67275732,"count":196})";
    // Opens 3600 seconds before the newer candle, one step of the 60min channel. Its id times 1000
    // is the 1629763200000 that both samples expect as oldest_candle_ms.
    const std::string older = R"({"id":1629763200,"open":48995.1,"close":49056.37,"low":48960.0,"high":49100.0,)"
                              R"("amount":11.5,"vol":563000.1,"count":420})";
    // Keeps the rows in the order given, which is how the spot sample gets newest first and the
    // swap sample oldest first.
    const auto klines = [](std::string_view channel, const std::string& first, const std::string& second) {
        return R"({"ch":")" + std::string(channel) + R"(","status":"ok","ts":1629769247172,"data":[)" + first + "," +
               second + "]}";
    };
    // A spot order names the spot account, asked for first.
    v.before_order = [](MarketKind market) {
        // Scripted replies are used up in order, and a swap order is sent without asking for an
        // account. An extra reply here would be taken as the answer to the order itself.
        if (market != MarketKind::Spot) return std::vector<std::string>{};
        // Answers only a client's first spot order, because the account id is kept after that and
        // not asked for again.
        return std::vector<std::string>{R"({"status":"ok","data":[{"id":10000001,"type":"spot","state":"working"}]})"};
    };
    // The ticker time is the outer "ts", not the one inside "tick": the swap reply has
    // 1629790395012 outside and 1629790395007 inside. The three spot balance rows make two assets,
    // since usdt has a trade and a frozen row. In both cancel samples order "1" succeeds and "2"
    // fails, and the expected code is the one the first reply gives for "2", as text even where
    // the venue writes the number 1061.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {klines("market.btcusdt.kline.60min", newer, older)},
         .oldest_candle_ms = 1629763200000,
         .ticker = {R"({"ch":"market.btcusdt.detail.merged","status":"ok","ts":1629788763750,"tick":{"id":272156789143,)"
                    R"("version":272156789143,"open":50080.0,"close":49820.92,"low":48767.0,"high":50500.0,)"
                    R"("amount":12055.365781937457,"vol":5.985618685709001E8,"count":420573,"bid":[49819.48,2.58112],)"
                    R"("ask":[49819.49,0.002411]}})"},
         .ticker_ms = 1629788763750,
         // The spot account's id, then its balances in the venue's lower-case codes.
         .balances = {R"({"status":"ok","data":[{"id":10000001,"type":"spot","subtype":"","state":"working"}]})",
                      R"({"status":"ok","data":{"id":10000001,"type":"spot","state":"working","list":[)"
                      R"({"currency":"usdt","type":"trade","balance":"91.850043797676510303","seq-num":"477"},)"
                      R"({"currency":"usdt","type":"frozen","balance":"5.160000000000000015","seq-num":"477"},)"
                      R"({"currency":"btc","type":"trade","balance":"1.5","seq-num":"12"}]}})"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"action":"push","ch":"accounts.update#2","data":{"currency":"btc","accountId":10000001,)"
                          R"("balance":"23.111","available":"2028.699","changeType":"transfer","accountType":"trade",)"
                          R"("changeTime":1568601800000,"seqNum":"86872993928"}})",
         .read_private = [](std::string_view frame) { return htx::decode_market_document(frame, {}); },
         // The batch's failed list; the unknown id is looked for among the algo orders too.
         .cancel_refused = {{200, R"({"status":"ok","data":{"success":["1"],"failed":[{"err-msg":"record invalid",)"
                                  R"("order-state":-1,"order-id":"2","err-code":"base-record-invalid"}]}})"},
                            {200, R"({"code":200,"message":"Success","data":{"accepted":[],"rejected":["2"]}})"}},
         .cancel_refused_code = "base-record-invalid"},
        {.market = MarketKind::UsdMFutures,
         .candles = {klines("market.BTC-USDT.kline.60min", older, newer)},
         .oldest_candle_ms = 1629763200000,
         .ticker = {R"({"ch":"market.BTC-USDT.detail.merged","status":"ok","tick":{"amount":"12.5","ask":[49830.1,10],)"
                    R"("bid":[49830,3],"close":"49830.1","count":1000,"high":"50500","id":1629790395,"low":"48767",)"
                    R"("open":"50080","trade_turnover":"623000.5","ts":1629790395007,"vol":"12500"},)"
                    R"("ts":1629790395012})"},
         .ticker_ms = 1629790395012,
         // A multi-asset account's v5 balance: a row per currency (the
         // account's own figures may read 0 while a row holds the money).
         .balances = {v5(R"({"state":"normal","equity":"0","initial_margin":"0","maintenance_margin":"0",)"
                         R"("maintenance_margin_rate":"0","profit_unreal":"0","available_margin":"10.36",)"
                         R"("voucher_value":"0","created_time":1758359000000,"updated_time":1758359000000,)"
                         R"("details":[{"currency":"USDT","equity":"10.36","available":"10.36",)"
                         R"("available_margin":"10.36","withdraw_available":"10.36","profit_unreal":"0","initial_margin":"0",)"
                         R"("maintenance_margin":"0","isolated_equity":"0","isolated_available":"0",)"
                         R"("isolated_profit_unreal":"0","created_time":1758359000000,"updated_time":1758359000000},)"
                         R"({"currency":"BTC","equity":"0.02","available":"0.02","withdraw_available":"0.02"}],)"
                         R"("version":16575142})")},
         .balance_assets = {"BTC", "USDT"},
         // The v5 account topic's push (its frames come gzip-compressed; this
         // is the text inside).
         .balance_frame = R"({"op":"notify","topic":"account","contract_code":"","ts":1758359000123,)"
                          R"("uid":"41312018","event":"snapshot","data":{"state":"normal","equity":"0",)"
                          R"("available_margin":"10.36","initial_margin":"0","maintenance_margin":"0",)"
                          R"("details":[{"currency":"USDT","equity":"10.36","available":"10.36",)"
                          R"("available_margin":"10.36","withdraw_available":"10.36"},)"
                          R"({"currency":"BTC","equity":"0.02","available":"0.02"}],)"
                          R"("version":16575143}})",
         .read_private = [](std::string_view frame) { return htx::decode_swap_private(frame); },
         // Each order's entry, matched by id; the unknown one is looked for among the trigger orders too.
         .cancel_refused = {{200, R"({"code":200,"message":"Success","data":[{"order_id":"2","client_order_id":"",)"
                                  R"("code":1061,"message":"This order doesnt exist."},{"order_id":"1",)"
                                  R"("client_order_id":"","code":200,"message":"Success"}],"ts":1758359000123})"},
                            {200, R"({"code":200,"message":"Success","data":[{"algo_id":"2","algo_client_order_id":"",)"
                                  R"("success":false,"error_code":1061,"error_msg":"This order doesnt exist."}],)"
                                  R"("ts":1758359000124})"}},
         .cancel_refused_code = "1061"},
    };
    // The callbacks stored in the row capture nothing, so they stay valid once this function's
    // locals are gone. One that captured newer, older or klines by reference would dangle.
    return v;
}

// The variable exists for the side effect of its initialiser. kBtc is defined earlier in this
// translation unit, so it is already built by now, but the order relative to other translation
// units is unspecified and no row should count on its place in the table.
const bool registered = register_venue_under_test(htx_under_test());

}  // namespace
}  // namespace olvane::testing
