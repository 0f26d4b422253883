// Gate's entry in the conformance table.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"
#include "core/exchanges/gate/stream_decode.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "exchanges/gate_fixture.hpp"
#include "support/conformance.hpp"

namespace olvane::testing {
namespace {

// Builds one record that lets shared, venue-neutral tests drive the Gate code without a network,
// and registers it at start-up. The record mixes callbacks with canned data: one callback makes a
// client over a scripted HTTP transport and a fake WebSocket connector, another plays the venue's
// side of a WebSocket request, and two more decode market frames by different routes. Sample REST
// replies and private frames follow for spot and for USD-margined futures, each beside the values
// expected from it. The HTTP script and the WebSocket hub are shared with the caller, who can
// queue replies and inspect traffic while the client is in use.
VenueUnderTest gate_under_test() {
    VenueUnderTest v;
    v.capabilities = &gate::kCapabilities;
    v.hosts = gate::kHosts;
    // The client comes from the factory and not from a concrete constructor, so the market kind in
    // `config` decides which class is built. Passing no credentials yields a client without keys.
    v.make = [](const ClientConfig& config, std::optional<Credentials> credentials, std::shared_ptr<HttpScript> http,
                std::shared_ptr<WsHub> ws) -> std::unique_ptr<LiveClient> {
        std::unique_ptr<LiveClient> made = gate::make_client(std::make_unique<ScriptedTransport>(http), config,
                                                             std::move(credentials),
                                                             std::make_unique<FakeWsConnector>(ws));
        // The reference cast throws `std::bad_cast` if the factory returns something that is not a
        // `GateClient`, so a wrong type ends the test at once. `made` keeps ownership; `client` is
        // only a view of it.
        auto& client = dynamic_cast<GateClient&>(*made);
        // Time stands still at 1700000000999 ms, so whatever the client derives from its clock is
        // the same on every run.
        client.set_clock(fixed_clock(kGateNow));
        // Waits are cut to 20 ms, against 200 ms in the fixture, so a case in which the venue
        // stays silent ends quickly.
        client.user_stream_timeout = std::chrono::milliseconds(20);
        // The pointer cast gives null for a client that is not a spot one, which skips the line:
        // the order API timeout belongs to the spot client.
        if (auto* spot = dynamic_cast<GateSpotClient*>(made.get())) spot->ws_api.timeout = std::chrono::milliseconds(20);
        return made;
    };
    v.credentials = gate_credentials();
    // Returns the reply to one sent frame, or nothing when the frame is not a request with a
    // payload. `message` becomes the error text of a refusal and is not used when a login is
    // admitted.
    v.ws_answer = [](const std::string& sent, const std::string& message,
                     bool admit_login) -> std::optional<std::string> {
        // The `false` turns parse exceptions off: malformed text gives a discarded value, which
        // the next line tests. That line must also come before the lookups below, because `[]` on
        // a const object requires the key to exist.
        const nlohmann::json request = nlohmann::json::parse(sent, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("payload")) return std::nullopt;
        // The request's own id is echoed as `request_id`, which ties the reply to its request.
        const nlohmann::json id = request["payload"].value("req_id", "");
        const bool login = request.value("channel", "") == "spot.login";
        // Only a login can succeed here. With `admit_login` true, a `spot.login` gets status 200,
        // yet a request on another channel still falls through to 400 with `INVALID_PARAM`. With
        // it false, the login gets 401 with `INVALID_KEY`.
        if (login && admit_login)
            return nlohmann::json{{"request_id", id}, {"header", {{"status", "200"}}}, {"data", {{"result", {}}}}}
                .dump();
        return nlohmann::json{{"request_id", id},
                              {"header", {{"status", login ? "401" : "400"}}},
                              {"data", {{"errs", {{"label", login ? "INVALID_KEY" : "INVALID_PARAM"},
                                                  {"message", message}}}}}}
            .dump();
    };
    // The first two frames are ordinary updates; the last two are legal JSON at the edges. The
    // third puts `result` before `channel`, adds spaces, escapes and a nested unknown field, names
    // a pair that `kBtc` lacks, and carries the smallest signed 64-bit integer as its time. The
    // fourth has a signed number in quotes, the largest unsigned 64-bit value, a time one above
    // the signed maximum, and a price level with a third element.
    v.frames = {
        R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.trades","event":"update","result":{"id":309143071,)"
        R"("create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell","currency_pair":"BTC_USDT",)"
        R"("amount":"16.4700000000","price":"0.4705000000","range":"2390902-2390902"}})",
        R"({"time":1606294781,"time_ms":1606294781236,"channel":"spot.order_book_update","event":"update","result":)"
        R"({"t":1606294781123,"e":"depthUpdate","E":1606294781,"s":"BTC_USDT","U":48776301,"u":48776306,)"
        R"("b":[["19137.74","0.0001"],["19088.37","0"]],"a":[["19137.75","0.6135"]]}})",
        "{ \"result\" : { \"side\":\"buy\", \"amount\":\"1\", \"price\":\"2.5\", \"currency_pair\":\"ETH_USDT\","
        " \"create_time_ms\":-9223372036854775808, \"x\":{\"k\":[true,null,-1.25,\"a\\\"\\u00e9\"]} },"
        " \"event\":\"update\", \"channel\":\"spot.trades\" }\n",
        R"({"channel":"spot.order_book_update","event":"update","result":{"U":"+5","u":18446744073709551615,)"
        R"("t":"9223372036854775808","s":"BTC_USDT","b":[["1.5","2",3]],"a":[]},"time":1})",
    };
    // Both decoders read with the same symbol map, so a difference between their results cannot
    // come from the symbols. This one appends its events to `out`, while the document decoder
    // below returns them for rendering.
    v.scan = appending_scan([](std::string_view f, std::vector<Event>& out) { return gate::decode_hot_frame(f, kBtc, out); });
    v.document = [](std::string_view frame) { return render(gate::decode_document(frame, kBtc)); };
    // Candle times in seconds, as the venue writes them; its tickers carry no time.
    const auto read_private = [](std::string_view frame) { return gate::decode_document(frame, kBtc); };
    // One entry per market, with fields in declaration order as designated initializers require.
    // Replies in a list are in the order the client asks for them. The oldest candle is the first
    // row: 1539852480 s times 1000 gives 1539852480000 ms, and the second row is 3600 s later.
    // Keep `oldest_candle_ms` in step when editing the rows.
    v.samples = {
        {.market = MarketKind::Spot,
         .candles = {R"([["1539852480","971519.677","0.0021724","0.0021922","0.0021724","0.0021737","446.9","true"],)"
                     R"(["1539856080","971519.677","0.0021724","0.0021922","0.0021724","0.0021737","446.9","true"]])"},
         .oldest_candle_ms = 1539852480000,
         .ticker = {R"([{"currency_pair":"BTC_USDT","last":"0.2663","lowest_ask":"0.2664","highest_bid":"0.2663",)"
                    R"("change_percentage":"-0.11","base_volume":"7001.1","quote_volume":"1864.2",)"
                    R"("high_24h":"0.2685","low_24h":"0.2609"}])"},
         .ticker_ms = 0,
         .balances = {R"([{"currency":"BTC","available":"1.5","locked":"0.5","update_id":101},)"
                      R"({"currency":"USDT","available":"100","locked":"0","update_id":101}])"},
         .balance_assets = {"BTC", "USDT"},
         .balance_frame = R"({"time":1605248616,"time_ms":1605248616763,"channel":"spot.balances","event":"update",)"
                          R"("result":[{"timestamp":"1605248616","timestamp_ms":"1605248616123","user":"1000001",)"
                          R"("currency":"BTC","change":"100","total":"1032951.325075926","available":"1022943.325075926",)"
                          R"("freeze":"10008","freeze_change":"0","change_type":"order-create"}]})",
         .read_private = read_private,
         // Each order's outcome; the unknown id is looked for among the price-triggered orders too.
         .cancel_refused = {{200, R"([{"currency_pair":"BTC_USDT","id":"1","succeeded":true,"label":"",)"
                                  R"("message":"","account":"spot"},{"currency_pair":"BTC_USDT","id":"2",)"
                                  R"("succeeded":false,"label":"ORDER_NOT_FOUND","message":"Order not found",)"
                                  R"("account":"spot"}])"},
                            {404, R"({"label":"AUTO_ORDER_NOT_FOUND","message":"Price order not found"})"}},
         .cancel_refused_code = "ORDER_NOT_FOUND"},
        {.market = MarketKind::UsdMFutures,
         .candles = {R"([{"t":1539852480,"v":97151,"c":"1.032","h":"1.032","l":"1.032","o":"1.032","sum":"3580"},)"
                     R"({"t":1539856080,"v":97151,"c":"1.032","h":"1.032","l":"1.032","o":"1.032","sum":"3580"}])"},
         .oldest_candle_ms = 1539852480000,
         // The ticker, then the top of the book for its best bid and ask.
         .ticker = {R"([{"contract":"BTC_USDT","last":"6432","low_24h":"6278","high_24h":"6790",)"
                    R"("change_percentage":"4.43","total_size":"32323904","volume_24h":"184040233284",)"
                    R"("volume_24h_base":"28613220","mark_price":"6534","index_price":"6531"}])",
                    R"({"id":123456,"current":1623898993.123,"update":1623898993.121,)"
                    R"("asks":[{"p":"6433","s":100}],"bids":[{"p":"6431","s":200}]})"},
         .ticker_ms = 0,
         .balances = {R"({"user":1666,"currency":"USDT","total":"9707.80","unrealised_pnl":"3371.24",)"
                      R"("position_margin":"38.71","order_margin":"0","available":"9669.09","point":"0",)"
                      R"("bonus":"0","in_dual_mode":false})"},
         .balance_assets = {"USDT"},
         .balance_frame = R"({"channel":"futures.balances","event":"update","time":1541505434,"time_ms":1541505434123,)"
                          R"("result":[{"balance":9.998739899488,"change":-0.000002074115,"text":"BTC_USD:3914424",)"
                          R"("time":1547199246,"time_ms":1547199246123,"type":"fee","user":"211xxx","currency":"USDT"}]})",
         .read_private = read_private,
         // Futures write the label in the message.
         .cancel_refused = {{200, R"([{"user_id":111,"id":"1","succeeded":true,"message":""},)"
                                  R"({"user_id":111,"id":"2","succeeded":false,"message":"ORDER_NOT_FOUND"}])"},
                            {404, R"({"label":"AUTO_ORDER_NOT_FOUND","message":"Price order not found"})"}},
         .cancel_refused_code = "ORDER_NOT_FOUND"},
    };
    return v;
}

// A namespace-scope initializer is what makes the call run without anyone invoking it; the bool
// itself carries no further meaning here. `kBtc` is defined earlier in the same translation unit,
// so it is already built by then.
const bool registered = register_venue_under_test(gate_under_test());

}  // namespace
}  // namespace olvane::testing
