/*
 * Turns requests into signed or unsigned REST calls and replies into documents or typed errors,
 * alongside the small text conversions that the other Binance sources share. The call helpers only
 * fill in the request parts and pass them to call or perform of the base class, whose hooks here
 * add the key header and signature and judge the reply. Both reply checks hand a non-2xx reply to
 * error_of.
 */
#include "core/exchanges/binance/client.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/digest.hpp"
#include "core/encoding.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/symbols.hpp"

namespace olvane {

namespace binance {

std::string market_id(const Symbol& market) { return kit::join_symbol(market, ""); }

Symbol split_market_id(std::string_view id) { return kit::split_by_quote_suffix(id, kQuoteSuffixes); }

std::string_view time_in_force_text(TimeInForce t) noexcept {
    switch (t) {
        case TimeInForce::Ioc: return "IOC";
        case TimeInForce::Fok: return "FOK";
        // Gtc shares the final return with any value outside the enumeration, so the function
        // returns a text in every case.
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

Result<Order> with_client_id(Result<Order> placed, const OrderRequest& request) {
    // An id in the venue's reply wins; the request's id only fills a gap, and a failed result
    // passes through untouched.
    if (placed && !placed.value().client_order_id) placed.value().client_order_id = request.client_order_id;
    return placed;
}

std::string sign_payload(std::string_view secret, std::string_view payload) {
    const Sha256Digest digest = hmac_sha256(secret, payload);
    // The 32-byte digest becomes 64 hex characters, none of which needs percent-encoding when
    // appended to a query.
    return hex_encode(std::span<const std::uint8_t>(digest));
}

}  // namespace binance

BinanceClient::BinanceClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                             std::optional<Credentials> credentials_in)
    : ClientBase(binance::kCapabilities, binance::kHosts, std::move(transport_in), config, std::move(credentials_in)),
      hedge_mode(config.position_mode == PositionMode::Hedge) {}

Status BinanceClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // The key header is added before the auth test, so a request of another auth kind that reaches
    // this step carries the key but gets no timestamp or signature.
    parts.headers.emplace_back(binance::kApiKeyHeader, keys.api_key.view());
    if (parts.auth != kit::Auth::Signed) return {};
    // The separator is needed only after existing parameters: symbol=BTCUSDT continues with
    // &recvWindow=, while an empty query starts directly at recvWindow=.
    if (!parts.query.empty()) parts.query += '&';
    parts.query += "recvWindow=" + std::to_string(recv_window) + "&timestamp=" + std::to_string(now_ms());
    // The signature covers the query exactly as it stands here, timestamp included. It must stay
    // the last thing appended, because a parameter added or reordered afterwards would no longer
    // match the signed text.
    const std::string signature = binance::sign_payload(keys.api_secret.view(), parts.query);
    parts.query += "&signature=";
    parts.query += signature;
    return {};
}

Status BinanceClient::check_status(const HttpResponse& response) const {
    if (!kit::is_2xx(response)) return error_of(response);
    return {};
}

Result<kit::Document> BinanceClient::check_reply(const HttpResponse& response) const {
    // The status is judged before any parsing, so an error reply whose body is not JSON still ends
    // as the venue's error and not as a parse failure.
    OLV_CHECK(check_status(response));
    return kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
}

Result<kit::Document> BinanceClient::signed_call(HttpMethod method, std::string_view path, std::string query) const {
    return call({method, std::string(path), std::move(query), {}, kit::Auth::Signed});
}

Status BinanceClient::signed_perform(HttpMethod method, std::string_view path, std::string query) const {
    return perform({method, std::string(path), std::move(query), {}, kit::Auth::Signed});
}

Result<kit::Document> BinanceClient::public_call(std::string_view path, std::string query) const {
    return call({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Public});
}

ExchangeError BinanceClient::error_of(const HttpResponse& response) {
    const auto parsed = binance::read_binance_error(response.body);
    // A body without a readable code and message is reported under the HTTP status with its raw
    // text, so a 502 with a plain page becomes code 502.
    if (!parsed) return ExchangeError::venue(std::to_string(response.status), response.body);
    return kit::venue_error(binance::kErrors, std::to_string(parsed->code), parsed->msg, &response);
}

}  // namespace olvane
