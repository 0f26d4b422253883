// The account's user-data stream: listen key creation and keep-alive over
// REST, and the stream's own connection.
//
// The listen key is a bearer token: whoever holds it reads the account's
// orders and balances. It goes to the venue's hosts only and is kept out of
// every error text.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/mod.hpp"

namespace olvane {

namespace {

bool futures(MarketKind kind) { return kind == MarketKind::UsdMFutures; }

const char* listen_key_path(MarketKind kind) {
    return futures(kind) ? "/fapi/v1/listenKey" : "/api/v3/userDataStream";
}

bool mentions(const ExchangeError& e, std::string_view key) {
    if (key.empty()) return false;
    return e.text().find(key) != std::string::npos || e.code().find(key) != std::string::npos;
}

// An error whose text would show the listen key (a proxy's error page that
// echoes the URL, a transport text quoting it) is replaced by one that says
// what failed without it.
ExchangeError without_key(ExchangeError e, std::string_view key, const char* what) {
    if (!mentions(e, key)) return e;
    std::string text = std::string(what) + " failed (";
    text += kind_name(e.kind());
    text += "; details withheld because they quote the listen key)";
    if (e.kind() == ExchangeError::Kind::Venue || e.kind() == ExchangeError::Kind::OrderRejected)
        return ExchangeError::venue(e.code().find(key) == std::string::npos ? e.code() : "", std::move(text));
    return ExchangeError::network(std::move(text));
}

// The JSON reader's text ends with the token it last read, which in a listen
// key reply may be the key itself; the position and the reason stay.
ExchangeError without_last_token(ExchangeError e) {
    const std::string& text = e.text();
    const auto cut = text.find("; last read");
    if (e.kind() != ExchangeError::Kind::Deserialization || cut == std::string::npos) return e;
    return ExchangeError::deserialization(text.substr(0, cut));
}

// Sends one listen-key request (API-key header only, no signature).
Result<std::string> listen_key_request(const BinanceClient& c, HttpMethod method, std::string url) {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.add_header("X-MBX-APIKEY", c.credentials->api_key.view());
    OLV_TRY(HttpResponse response, c.transport->execute(request));
    if (response.status < 200 || response.status > 299) return BinanceClient::binance_error_kind(response);
    return std::move(response.body);
}

}  // namespace

Status BinanceClient::binance_subscribe_user_data() {
    OLV_CHECK(binance::ensure_routed(market_kind));
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");

    OLV_TRY(std::string body, listen_key_request(*this, HttpMethod::Post, base_url + listen_key_path(market_kind)));
    Result<nlohmann::json> parsed = binance::binance_parse_json_body(body);
    if (!parsed) return without_last_token(std::move(parsed).error());
    const nlohmann::json& reply = parsed.value();
    const auto it = reply.is_object() ? reply.find("listenKey") : reply.end();
    // An empty key would open the bare stream URL, which is no account stream.
    if (it == reply.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return ExchangeError::deserialization("missing listenKey");
    std::string key = it->get<std::string>();

    if (!ws_connector) return ExchangeError::not_connected();
    // Encoded, so that no text of the reply can reach another path or a query.
    const std::string url = stream_url() + "/" + percent_encode(key);
    Result<std::unique_ptr<WsConnection>> opened = ws_connector->connect(url);
    if (!opened) return without_key(std::move(opened).error(), key, "opening the user-data stream");
    if (!opened.value()) return ExchangeError::not_connected();

    if (user_stream) user_stream->close();
    user_stream = std::move(opened).value();
    listen_key = std::move(key);
    user_stream_active = true;
    return {};
}

Status BinanceClient::binance_keepalive_user_data() {
    OLV_CHECK(binance::ensure_routed(market_kind));
    if (!listen_key) return {};
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");

    std::string url = base_url + listen_key_path(market_kind);
    if (!futures(market_kind)) url += "?listenKey=" + percent_encode(*listen_key);
    Result<std::string> body = listen_key_request(*this, HttpMethod::Put, std::move(url));
    if (!body) return without_key(std::move(body).error(), *listen_key, "keeping the user-data stream alive");
    return {};
}

Status BinanceClient::subscribe_user_data() { return binance_subscribe_user_data(); }
Status BinanceClient::keepalive_user_data() { return binance_keepalive_user_data(); }

}  // namespace olvane
