// The conformance table every venue joins: what each venue client must do the
// same way (routing and credential refusals, no secret in any error text,
// each market and environment reaching its own hosts, stream readers that
// agree). A venue's test file registers one entry; the checks in
// tests/cpp/exchanges/conformance_test.cpp run over every entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchanges/kit/venue.hpp"
#include "core/traits.hpp"
#include "support/fake_ws.hpp"
#include "support/scripted_http.hpp"
#include "support/stream_agreement.hpp"

namespace olvane::testing {

// A REST reply as the venue sends it.
struct SampleReply {
    std::uint16_t status = 200;
    std::string body;
};

// One market's answers, as the venue documents them, to the calls whose
// results must mean the same on every backend: each list of replies is
// scripted in order for one call on BTC/USDT.
struct MarketSample {
    MarketKind market = MarketKind::Spot;
    // klines(BTC/USDT, "1h", 2), and the open time of the oldest candle it gives, in milliseconds.
    std::vector<std::string> candles;
    std::int64_t oldest_candle_ms = 0;
    // ticker(BTC/USDT), and the time it carries; 0 where the venue's ticker has none.
    std::vector<std::string> ticker;
    std::int64_t ticker_ms = 0;
    // balances(), and the asset names it gives: those the symbols use.
    std::vector<std::string> balances;
    std::vector<std::string> balance_assets;
    // A frame of the private stream announcing balances of assets of the
    // same account, and the venue's reader of it (empty where the market's
    // private stream is not sampled here).
    std::string balance_frame;
    std::function<Result<std::vector<Event>>(std::string_view frame)> read_private;
    // cancel_batch(BTC/USDT, {"1", "2"}) where the venue cancels "1" and
    // refuses "2" (an order it does not know, where it says so): every reply
    // the client asks for, in order, and the venue's code of the refusal.
    // Empty on a venue without batch cancel.
    std::vector<SampleReply> cancel_refused;
    std::string cancel_refused_code;
};

struct VenueUnderTest {
    const kit::Capabilities* capabilities = nullptr;
    std::span<const kit::HostRow> hosts;
    // A client of `config` over the scripted transport and the fake connector,
    // with a fixed clock.
    std::function<std::unique_ptr<LiveClient>(const ClientConfig& config, std::optional<Credentials> credentials,
                                              std::shared_ptr<HttpScript> http, std::shared_ptr<WsHub> ws)>
        make;
    // Complete credentials for this venue (passphrase, private key where it
    // needs them); every text in them counts as secret.
    Credentials credentials;
    // The venue's answer, on its WebSocket order session, to a text the
    // client sent there: a refusal of an order carrying `message` as the
    // venue's words; for a login, its admission when `admit_login`, else its
    // refusal carrying `message`. Empty for a venue without an order session.
    std::function<std::optional<std::string>(const std::string& sent, const std::string& message, bool admit_login)>
        ws_answer;
    // Scripts on `http` the REST replies the order session needs first (a
    // session token), if any.
    std::function<void(HttpScript& http)> ws_prepare;
    // Sample stream frames and the two readers of the venue's stream decoder
    // (empty when the venue has no fast scanner).
    std::vector<std::string> frames;
    FrameScan scan;
    FrameReading document;
    // One sample per market the venue routes.
    std::vector<MarketSample> samples;
    // The replies, in order, to the GETs place_order(BTC/USDT) makes on a
    // market before its order goes out (an account id); empty where none.
    std::function<std::vector<std::string>(MarketKind market)> before_order;
};

// Adds an entry; call from a static initialiser of the venue's test file:
//   const bool registered = register_venue_under_test(...);
bool register_venue_under_test(VenueUnderTest venue);
const std::vector<VenueUnderTest>& venues_under_test();

}  // namespace olvane::testing
