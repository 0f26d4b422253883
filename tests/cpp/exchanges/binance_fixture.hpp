// Shared set-up of the Binance REST tests: a client over a scripted transport
// with a fixed clock, and helpers to read back what it sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "support/scripted_http.hpp"
#include "support/venue_test.hpp"

namespace olvane::testing {

// The published example key pair of the venue's API documentation.
inline constexpr std::string_view kDocSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
inline constexpr std::string_view kApiKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
inline constexpr std::int64_t kNow = 1499827319559;

inline Credentials doc_credentials() {
    return Credentials{SecretString(kApiKey), SecretString(kDocSecret), std::nullopt, std::nullopt};
}

struct ClientOptions {
    MarketKind kind = MarketKind::Spot;
    bool credentials = true;
    PositionMode position_mode = PositionMode::OneWay;
    bool testnet = false;
};

class BinanceRestTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();

    std::unique_ptr<BinanceClient> make(ClientOptions o = {}) {
        ClientConfig config;
        config.market_kind = o.kind;
        config.position_mode = o.position_mode;
        config.testnet = o.testnet;
        auto client = std::make_unique<BinanceClient>(
            std::make_unique<ScriptedTransport>(http), config,
            o.credentials ? std::optional<Credentials>(doc_credentials()) : std::nullopt);
        client->set_clock(fixed_clock(kNow));
        return client;
    }
    std::unique_ptr<BinanceClient> futures(PositionMode mode = PositionMode::OneWay) {
        return make({.kind = MarketKind::UsdMFutures, .position_mode = mode});
    }
};

// The query as the caller built it: without the signing suffix
// (recvWindow, timestamp, signature) that every signed request ends with.
inline std::string caller_query(const HttpRequest& r) {
    const auto q = r.url.find('?');
    if (q == std::string::npos) return "";
    std::string query = r.url.substr(q + 1);
    const auto suffix = query.find("recvWindow=");
    if (suffix == std::string::npos) return query;
    if (suffix == 0) return "";
    return query.substr(0, suffix - 1);
}

// A venue order record; fields left empty are omitted.
struct OrderJson {
    std::string symbol = "BTCUSDT";
    std::uint64_t id = 42;
    std::string client_id = "abc";
    std::string side = "BUY";
    std::string type = "LIMIT";
    std::string status = "NEW";
    std::string orig = "1.00000000";
    std::string executed = "0.00000000";
    std::optional<std::string> cumulative_quote = "0.00000000";
    std::optional<std::string> avg;
    std::optional<std::string> price = "30000.00000000";
    std::optional<std::string> stop;  // stopPrice, where the reply carries one

    std::string dump() const {
        std::string s = "{\"symbol\":\"" + symbol + "\",\"orderId\":" + std::to_string(id) +
                        ",\"clientOrderId\":\"" + client_id + "\",\"side\":\"" + side + "\",\"type\":\"" + type +
                        "\",\"status\":\"" + status + "\",\"origQty\":\"" + orig + "\",\"executedQty\":\"" +
                        executed + "\"";
        if (cumulative_quote) s += ",\"cummulativeQuoteQty\":\"" + *cumulative_quote + "\"";
        if (avg) s += ",\"avgPrice\":\"" + *avg + "\"";
        if (price) s += ",\"price\":\"" + *price + "\"";
        if (stop) s += ",\"stopPrice\":\"" + *stop + "\"";
        return s + ",\"timeInForce\":\"GTC\"}";
    }
};

namespace {

// The market the stream and conformance tests read, under its venue id.
const kit::VenueSymbolMap kBtc{{"BTCUSDT", Symbol("BTC", "USDT")}};

}  // namespace
}  // namespace olvane::testing
