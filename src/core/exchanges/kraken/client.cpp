#include "core/exchanges/kraken/client.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kraken {

namespace {

constexpr std::string_view kFuturesQuotes[] = {"USDT", "USDC", "USD", "EUR"};
constexpr std::string_view kSpotQuotes[] = {"USDT", "USDC", "EUR", "USD", "XBT", "ETH"};

// A split market whose base is Kraken's XBT is BTC (a quote of XBT stays).
Symbol with_btc_base(Symbol s) {
    if (s.base == kBitcoin.code) s.base = kBitcoin.name;
    return s;
}

std::string_view digest_bytes(const Sha256Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

std::string asset_code(std::string_view asset) {
    return std::string(asset == kBitcoin.name ? kBitcoin.code : asset);
}

std::string asset_name(std::string_view code) {
    // A balance held apart (staked, earning, on hold) carries its own suffix
    // after a dot: the asset before it is named as any other.
    const std::size_t dot = code.find('.');
    std::string name = kit::asset_name(code.substr(0, dot), kAssetAliases);
    if (dot != std::string_view::npos) name += ascii_upper(code.substr(dot));
    return name;
}

std::string spot_pair(const Symbol& market) { return asset_code(market.base) + market.quote; }

std::string futures_symbol(const Symbol& market) {
    return "PF_" + asset_code(market.base) + (market.quote == "USDT" ? std::string("USD") : market.quote);
}

bool same_product(std::string_view product, const Symbol& market) {
    return ascii_lower(product) == ascii_lower(futures_symbol(market));
}

Symbol split_futures_symbol(std::string_view product) {
    if (product.size() > 2) {
        const std::string_view prefix = product.substr(0, 3);
        if (prefix == "PF_" || prefix == "PI_" || prefix == "pf_" || prefix == "pi_") product.remove_prefix(3);
    }
    return with_btc_base(kit::split_by_quote_suffix(ascii_upper(product), kFuturesQuotes));
}

Symbol split_pair(std::string_view pair) { return with_btc_base(kit::split_by_quote_suffix(pair, kSpotQuotes)); }

Result<Symbol> ws_symbol(const nlohmann::json& element) {
    const nlohmann::json* symbol = kit::member(element, "symbol");
    if (symbol == nullptr || !symbol->is_string()) return ExchangeError::deserialization("missing ws symbol");
    const std::string& text = symbol->get_ref<const std::string&>();
    Result<Symbol> split = kit::split_venue_symbol(text);
    if (!split) return ExchangeError::deserialization("bad ws symbol " + quoted(text));
    return split;
}

std::string ws_market(const Symbol& market) { return market.base + "/" + market.quote; }

ExchangeError refusal(std::string_view feature, std::string_view reason) {
    return kit::unsupported_feature(kCapabilities.display, feature, reason);
}

ExchangeError hedge_refusal() { return ExchangeError::unsupported(std::string(kHedgeRefusal)); }

}  // namespace kraken

KrakenClient::KrakenClient(std::unique_ptr<HttpTransport> transport_in, const ClientConfig& config,
                           std::optional<Credentials> credentials_in)
    : ClientBase(kraken::kCapabilities, kraken::kHosts, std::move(transport_in), config, std::move(credentials_in)) {}

std::string KrakenClient::next_nonce() const {
    // A clock at or before the epoch still gives nonces from 1 up.
    return std::to_string(nonces.next(std::max<std::int64_t>(now_ms(), 1)));
}

Status KrakenClient::sign(kit::RequestParts& parts, const Credentials& keys) const {
    const std::string nonce = next_nonce();
    if (!futures()) {
        // Spot signs the path and SHA-256(nonce + body), the nonce leading the body.
        std::string body = "nonce=" + nonce;
        if (!parts.body.empty()) {
            body += '&';
            body += parts.body;
        }
        std::string message = parts.path;
        message += kraken::digest_bytes(sha256(nonce + body));
        OLV_TRY(std::string signature, hmac_sha512_base64_secret(keys.api_secret.view(), message));
        parts.body = std::move(body);
        parts.headers.emplace_back("API-Key", keys.api_key.view());
        parts.headers.emplace_back("API-Sign", std::move(signature));
        parts.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        return {};
    }
    // Kraken Futures signs SHA-256(postData + nonce + path without /derivatives).
    const std::string& post_data = parts.method == HttpMethod::Get ? parts.query : parts.body;
    std::string_view signed_path = parts.path;
    if (signed_path.starts_with(kraken::kFuturesSignPrefix))
        signed_path.remove_prefix(kraken::kFuturesSignPrefix.size());
    std::string text = post_data;
    text += nonce;
    text += signed_path;
    OLV_TRY(std::string authent, hmac_sha512_base64_secret(keys.api_secret.view(), kraken::digest_bytes(sha256(text))));
    parts.headers.emplace_back("APIKey", keys.api_key.view());
    parts.headers.emplace_back("Nonce", nonce);
    parts.headers.emplace_back("Authent", std::move(authent));
    if (parts.method != HttpMethod::Get) parts.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return {};
}

Result<kit::Document> KrakenClient::check_reply(const HttpResponse& response) const {
    using nlohmann::json;
    Result<kit::Document> parsed = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
    if (parsed) {
        const json& root = parsed.value().root();
        if (!futures()) {
            // {"error":["EOrder:Insufficient funds"]}: the first text decides.
            const json* errors = kit::member(root, "error");
            if (errors != nullptr && errors->is_array() && !errors->empty() && errors->front().is_string())
                return kit::venue_error(kraken::kSpotErrors, kraken::kSpotErrorCode,
                                        errors->front().get_ref<const std::string&>(), &response);
            if (kit::member(root, "result") == nullptr) parsed = ExchangeError::deserialization("missing result");
        } else {
            // {"result":"error","error":"apiLimitExceeded"}: the word decides.
            const json* result = kit::member(root, "result");
            if (result != nullptr && result->is_string() && result->get_ref<const std::string&>() == "error") {
                const json* error = kit::member(root, "error");
                const std::string word = error != nullptr && error->is_string() ? error->get<std::string>()
                                                                                : std::string("unknown error");
                ExchangeError e = kit::venue_error(kraken::kFuturesErrors, word, word, &response);
                if (e.kind() != ExchangeError::Kind::Venue) return e;
                return ExchangeError::venue(std::string(kraken::kFuturesErrorCode), word);
            }
            // A reply with an error status is no success, whatever JSON it holds.
            if (!kit::is_2xx(response)) return ExchangeError::venue(std::to_string(response.status), response.body);
        }
    }
    return kit::map_http_failure(std::move(parsed), response);
}

Result<kit::Document> KrakenClient::request(HttpMethod method, std::string_view path, const kit::ParamList& params,
                                            kit::Auth auth) const {
    kit::RestRequest r{method, std::string(path), {}, {}, auth};
    (method == HttpMethod::Get ? r.query : r.body) = kit::encode_query(params);
    return call(std::move(r));
}

const nlohmann::json& KrakenClient::spot_result(const kit::Document& reply) {
    // check_reply lets no spot reply through without it; a futures reply,
    // which has none, reads as null.
    static const nlohmann::json kNone;
    const nlohmann::json* result = kit::member(reply.root(), "result");
    return result != nullptr ? *result : kNone;
}

Result<std::pair<std::string, std::int64_t>> KrakenClient::websockets_token() const {
    // The token is the spot API's; Kraken Futures authenticates its feeds by a
    // challenge instead.
    if (futures()) return ExchangeError::unsupported("Kraken Futures issues no WebSockets token");
    Result<kit::Document> reply = request(HttpMethod::Post, kraken::kWebSocketsToken, {}, kit::Auth::Signed);
    if (!reply) {
        // An unreadable reply may hold the token itself: neither the body nor
        // the reader's last token is shown.
        if (reply.error().kind() == ExchangeError::Kind::Deserialization)
            return ExchangeError::deserialization("unreadable WebSockets token reply");
        return std::move(reply).error();
    }
    const nlohmann::json& result = spot_result(reply.value());
    const std::string_view token = kit::str_or_empty(result, "token");
    if (token.empty()) return ExchangeError::deserialization("missing WebSockets token");
    const nlohmann::json* expires = kit::member(result, "expires");
    const std::optional<std::int64_t> seconds = expires != nullptr ? kit::as_i64(*expires) : std::nullopt;
    const std::int64_t lifetime = seconds && *seconds > 0 && *seconds < INT64_MAX / 1000 ? *seconds * 1000
                                                                                         : kraken::kDefaultTokenLifetimeMs;
    return std::pair<std::string, std::int64_t>(std::string(token), lifetime);
}

WsOptions KrakenClient::ws_options() const {
    WsOptions options;
    options.keepalive = [text = std::string(futures() ? kraken::kFuturesKeepalive : kraken::kSpotKeepalive)] {
        return text;
    };
    options.keepalive_interval = kraken::kKeepaliveInterval;
    return options;
}

}  // namespace olvane
