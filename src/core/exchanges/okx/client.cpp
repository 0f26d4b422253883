/*
 * Turns requests into signed or public REST exchanges and turns the replies into either data or a
 * mapped error. A signed call goes out with the headers that sign builds, and its reply is decoded
 * into an envelope whose code decides the outcome. Ordinary calls accept only code "0", while
 * order calls also accept certain other codes when the data holds a result for each order, leaving
 * the caller to inspect those results. The trade mode and instrument naming used by orders and
 * queries are derived here from the client's market kind.
 */
#include "core/exchanges/okx/client.hpp"

#include <algorithm>
#include <utility>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/okx/venue.hpp"

namespace olvane {

namespace okx {

ExchangeError envelope_error(const Envelope& envelope, const HttpResponse* response) {
    return kit::venue_error(kErrors, envelope.code, envelope.msg, response);
}

Result<Envelope> decode_reply(const HttpResponse& response) {
    // The envelope decides whatever the status; only a body that is no
    // envelope falls back to the status.
    return kit::map_http_failure(read_envelope(response.body), response);
}

Result<nlohmann::json> envelope_data(const HttpResponse& response) {
    OLV_TRY(Envelope envelope, decode_reply(response));
    if (envelope.code != "0") return envelope_error(envelope, &response);
    // The move is explicit because a member of a local is not moved implicitly on return; without
    // it the whole JSON tree would be copied.
    return std::move(envelope.data);
}

ExchangeError order_error(std::string_view code, std::string_view message, const HttpResponse* response) {
    return kit::venue_error(kOrderErrors, code, message, response);
}

bool carries_order_results(std::string_view code, const nlohmann::json& data) {
    if (std::find(std::begin(kPerOrderCodes), std::end(kPerOrderCodes), code) == std::end(kPerOrderCodes))
        return false;
    // The emptiness test matters: all_of is true for an empty list, so a failed reply with no
    // results would otherwise pass as an answer and its envelope error would be lost.
    if (!data.is_array() || data.empty()) return false;
    return std::all_of(data.begin(), data.end(), [](const nlohmann::json& item) {
        const nlohmann::json* s_code = kit::member(item, "sCode");
        return s_code != nullptr && s_code->is_string();
    });
}

// Looks at the first result only, so a batch whose first order succeeded and second was refused
// gives none.
std::optional<ExchangeError> first_refusal(const nlohmann::json& data) {
    if (!data.is_array() || data.empty()) return std::nullopt;
    const std::string_view code = kit::str_or_empty(data.front(), "sCode");
    const nlohmann::json* present = kit::member(data.front(), "sCode");
    // Absence is tested apart from the text, because a missing or non-text sCode also differs from
    // "0" and would otherwise be reported as a refusal.
    if (present == nullptr || !present->is_string() || code == "0") return std::nullopt;
    return order_error(code, kit::str_or_empty(data.front(), "sMsg"));
}

}  // namespace okx

namespace {

// Spot gives "cash" even when the configuration asks for isolated margin. The constructor stores
// the result in td_mode, which set_margin_mode later replaces on clients that are not spot.
std::string trade_mode(MarketKind kind, MarginMode mode) {
    if (kind == MarketKind::Spot) return "cash";
    return mode == MarginMode::Isolated ? "isolated" : "cross";
}

}  // namespace

OkxClient::OkxClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                     std::optional<Credentials> credentials_in)
    : ClientBase(okx::kCapabilities, okx::kHosts, std::move(transport_in), config, std::move(credentials_in)),
      td_mode(trade_mode(config.market_kind, config.margin_mode)) {}

std::string_view OkxClient::inst_type() const noexcept {
    return market_kind == MarketKind::UsdMFutures || market_kind == MarketKind::CoinMFutures ? "SWAP" : "SPOT";
}

std::string OkxClient::inst_id(const Symbol& market) const {
    std::string id = kit::join_symbol(market, "-");
    if (inst_type() == "SWAP") id += "-SWAP";
    return id;
}

Status OkxClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    // Checked before anything is appended, so a refusal leaves the request's headers as they were.
    if (!keys.passphrase) return ExchangeError::invalid_credentials("OKX requires a passphrase");
    // The clock is read once, since the signed text and the timestamp header must carry the same
    // instant; a second reading could differ by a millisecond and the signature would no longer
    // match.
    const std::string timestamp = kit::utc_iso8601_millis(now_ms());
    const std::string prehash = kit::timestamp_method_path_body(timestamp, parts);
    parts.headers.emplace_back(okx::kKeyHeader, keys.api_key.view());
    parts.headers.emplace_back(okx::kSignHeader, hmac_sha256_base64(keys.api_secret.view(), prehash));
    parts.headers.emplace_back(okx::kTimestampHeader, timestamp);
    parts.headers.emplace_back(okx::kPassphraseHeader, keys.passphrase->view());
    if (testnet) parts.headers.emplace_back(okx::kDemoHeader, "1");
    if (!parts.body.empty()) parts.headers.emplace_back("Content-Type", "application/json");
    return {};
}

Result<nlohmann::json> OkxClient::signed_request(HttpMethod method, std::string_view path, std::string query,
                                                 std::string body) const {
    return exchange({method, std::string(path), std::move(query), std::move(body), kit::Auth::Signed},
                    okx::envelope_data);
}

Result<nlohmann::json> OkxClient::public_get(std::string_view path, std::string query) const {
    return exchange({HttpMethod::Get, std::string(path), std::move(query), {}, kit::Auth::Public},
                    okx::envelope_data);
}

Result<nlohmann::json> OkxClient::order_request(std::string_view path, const nlohmann::json& body) const {
    // The body is turned into text before the exchange, so an unwritable order is refused locally
    // and nothing is sent.
    std::optional<std::string> text = kit::write_json(body);
    if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");
    const auto read = [](const HttpResponse& response) -> Result<nlohmann::json> {
        OLV_TRY(okx::Envelope envelope, okx::decode_reply(response));
        // An order refused, or a batch partly placed, is answered "1" or "2"
        // with the reason of each order in its result: those results are the
        // answer.
        if (envelope.code != "0" && !okx::carries_order_results(envelope.code, envelope.data))
            return okx::envelope_error(envelope, &response);
        return std::move(envelope.data);
    };
    return exchange({HttpMethod::Post, std::string(path), {}, std::move(*text), kit::Auth::Signed}, read);
}

// Only the combination of spot and reduce_only is refused; a swap order passes whatever the flag.
// close_position runs this before it places its order.
Status OkxClient::check_spot_reduce_only(bool reduce_only) const {
    if (market_kind == MarketKind::Spot && reduce_only)
        return kit::unsupported_feature(okx::kCapabilities.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    return {};
}

}  // namespace olvane
