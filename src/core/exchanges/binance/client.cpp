#include "core/exchanges/binance/client.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/digest.hpp"
#include "core/encoding.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/mod.hpp"
#include "core/text.hpp"
#include "core/throttle.hpp"

namespace olvane {

namespace binance {

Status ensure_routed(MarketKind market_kind) {
    return ensure_market_routed(kVenue, market_kind, {MarketKind::Spot, MarketKind::UsdMFutures});
}

std::string market_id(const Symbol& market) { return market.base + market.quote; }

std::string_view side_text(Side side) noexcept { return side == Side::Buy ? "BUY" : "SELL"; }

std::string_view time_in_force_text(TimeInForce t) noexcept {
    switch (t) {
        case TimeInForce::Ioc: return "IOC";
        case TimeInForce::Fok: return "FOK";
        case TimeInForce::Gtc: break;
    }
    return "GTC";
}

std::string_view stp_text(SelfTradePrevention stp) noexcept {
    switch (stp) {
        case SelfTradePrevention::ExpireMaker: return "EXPIRE_MAKER";
        case SelfTradePrevention::ExpireTaker: return "EXPIRE_TAKER";
        case SelfTradePrevention::ExpireBoth: return "EXPIRE_BOTH";
        case SelfTradePrevention::None: break;
    }
    return "";
}

std::string encode_query(const ParamList& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += percent_encode(value);
    }
    return out;
}

std::string rest_base_url(MarketKind market_kind, bool testnet) {
    if (market_kind == MarketKind::UsdMFutures)
        return testnet ? "https://testnet.binancefuture.com" : "https://fapi.binance.com";
    return testnet ? "https://testnet.binance.vision" : "https://api.binance.com";
}

std::string stream_url(MarketKind market_kind, bool testnet) {
    if (market_kind == MarketKind::UsdMFutures)
        return testnet ? "wss://fstream.binancefuture.com/ws" : "wss://fstream.binance.com/ws";
    return testnet ? "wss://testnet.binance.vision/ws" : "wss://stream.binance.com:9443/ws";
}

std::string ws_api_url(MarketKind market_kind, bool testnet) {
    if (market_kind == MarketKind::UsdMFutures)
        return testnet ? "wss://testnet.binancefuture.com/ws-fapi/v1" : "wss://ws-fapi.binance.com/ws-fapi/v1";
    return testnet ? "wss://ws-api.testnet.binance.vision/ws-api/v3" : "wss://ws-api.binance.com:443/ws-api/v3";
}

std::string sign_payload(std::string_view secret, std::string_view payload) {
    const Sha256Digest digest = hmac_sha256(secret, payload);
    return hex_encode(std::span<const std::uint8_t>(digest));
}

}  // namespace binance

BinanceClient::BinanceClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                             std::optional<Credentials> credentials_in)
    : base_url(binance::rest_base_url(config.market_kind, config.testnet)),
      credentials(std::move(credentials_in)),
      transport(std::move(transport_in)),
      clock(SystemClock{}),
      recv_window(config.recv_window),
      hedge_mode(config.position_mode == PositionMode::Hedge),
      testnet(config.testnet),
      market_kind(config.market_kind) {}

BinanceClient::~BinanceClient() {
    // Connections first: each asks its own thread to send a Close frame.
    for (auto* slot : {&market_stream, &user_stream, &ws_api}) {
        if (*slot) (*slot)->close();
    }
}

BinanceClient& BinanceClient::with_ws_connector(std::unique_ptr<WsConnector> connector) {
    ws_connector = std::move(connector);
    return *this;
}

void BinanceClient::set_clock(Clock new_clock) { clock = std::move(new_clock); }

std::string BinanceClient::stream_url() const { return binance::stream_url(market_kind, testnet); }
std::string BinanceClient::ws_api_url() const { return binance::ws_api_url(market_kind, testnet); }

Result<std::string> BinanceClient::binance_signed_request(HttpMethod method, std::string_view path,
                                                          std::string_view query) const {
    OLV_CHECK(binance::ensure_routed(market_kind));
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");

    const std::int64_t timestamp = clock() + clock_offset;
    std::string signed_text(query);
    if (!signed_text.empty()) signed_text += '&';
    signed_text += "recvWindow=" + std::to_string(recv_window) + "&timestamp=" + std::to_string(timestamp);
    const std::string signature = binance::sign_payload(credentials->api_secret.view(), signed_text);

    HttpRequest request;
    request.method = method;
    request.url = base_url;
    request.url += path;
    request.url += '?';
    request.url += signed_text;
    request.url += "&signature=";
    request.url += signature;
    request.add_header("X-MBX-APIKEY", credentials->api_key.view());

    OLV_TRY(HttpResponse response, transport->execute(request));
    if (response.status < 200 || response.status > 299) return binance_error_kind(response);
    return std::move(response.body);
}

Result<std::string> BinanceClient::binance_public_get(std::string_view path, std::string_view query) const {
    OLV_CHECK(binance::ensure_routed(market_kind));
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = base_url;
    request.url += path;
    if (!query.empty()) {
        request.url += '?';
        request.url += query;
    }
    OLV_TRY(HttpResponse response, transport->execute(request));
    if (response.status < 200 || response.status > 299) return binance_error_kind(response);
    return std::move(response.body);
}

ExchangeError BinanceClient::binance_error_kind(const HttpResponse& response) {
    const auto parsed = binance::read_binance_error(response.body);
    if (!parsed) return ExchangeError::venue(std::to_string(response.status), response.body);
    const binance::BinanceError& error = parsed.value();
    switch (error.code) {
        case -2010:
            // The generic new-order rejection: only a balance shortfall reads as
            // one; a post-only order that would take, or any other refusal, keeps
            // the venue's code and text so the caller sees why.
            if (ascii_lower(error.msg).find("insufficient balance") != std::string::npos)
                return ExchangeError::insufficient_balance();
            return ExchangeError::order_rejected(std::to_string(error.code), error.msg);
        case -2018:
        case -2019: return ExchangeError::insufficient_balance();
        case -2014:
        case -2015:
        case -1022: return ExchangeError::authentication_failed(error.msg);
        case -1121: return ExchangeError::invalid_symbol(error.msg);
        case -1003: return ExchangeError::rate_limited(parse_retry_after(response));
        default: return ExchangeError::venue(std::to_string(error.code), error.msg);
    }
}

// ---- trait entries ----

Result<Ticker> BinanceClient::ticker(const Symbol& market) { return binance_ticker(market); }
Result<std::vector<Candle>> BinanceClient::klines(const Symbol& market, const std::string& interval,
                                                  std::uint32_t limit) {
    return binance_klines(market, interval, limit);
}
Result<OrderBookSnapshot> BinanceClient::order_book(const Symbol& market, std::uint32_t depth) {
    return binance_order_book(market, depth);
}

Result<Order> BinanceClient::place_order(const OrderRequest& request) { return binance_place_order(request); }
Status BinanceClient::cancel_order(const Symbol& market, const std::string& order_id) {
    return binance_cancel_order(market, order_id);
}
Result<Order> BinanceClient::query_order(const Symbol& market, const std::string& order_id) {
    return binance_query_order(market, order_id);
}
Result<std::vector<Order>> BinanceClient::open_orders(const std::optional<Symbol>& market) {
    return binance_open_orders(market);
}
Result<std::vector<Balance>> BinanceClient::balances() { return binance_balances(); }

Result<std::vector<Position>> BinanceClient::positions(const std::optional<Symbol>& market) {
    return binance_positions(market);
}
Status BinanceClient::set_leverage(const Symbol& market, std::uint32_t leverage) {
    return binance_set_leverage(market, leverage);
}
Status BinanceClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    return binance_set_margin_mode(market, mode);
}
Result<Order> BinanceClient::close_position(const Symbol& market) { return binance_close_position(market); }

Result<Order> BinanceClient::amend_order(const Symbol& market, const std::string& order_id,
                                         const std::optional<Decimal>& new_price,
                                         const std::optional<Decimal>& new_quantity) {
    return binance_amend_order(market, order_id, new_price, new_quantity);
}
Result<std::vector<BatchLeg>> BinanceClient::place_batch(const std::vector<OrderRequest>& requests) {
    return binance_place_batch(requests);
}
Status BinanceClient::cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) {
    return binance_cancel_batch(market, order_ids);
}
Result<std::vector<Order>> BinanceClient::place_oco(const OcoRequest& request) { return binance_place_oco(request); }

}  // namespace olvane
