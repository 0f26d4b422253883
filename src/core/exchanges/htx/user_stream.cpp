// The account streams: the spot account stream (signature version 2.1) and
// the linear swaps' v5 notification stream (signature version 2), each
// authenticated with a signed message and subscribed to orders (trigger
// orders too) and balances.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/verdicts.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/text.hpp"

namespace olvane {

namespace htx {

namespace {

struct StreamPlace {
    std::string host, path;
};

// "wss://api.huobi.pro/ws/v2" -> host and path, the two lines the signature covers.
StreamPlace place_of(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) return {std::string(url), "/"};
    return {std::string(url.substr(0, slash)), std::string(url.substr(slash))};
}

// The venue's answer to the authentication, none for any other frame: the
// spot account stream's {"action":"req","ch":"auth","code":200} (another
// code refuses), the notification stream's {"op":"auth","err-code":0}.
std::optional<Status> auth_verdict(const nlohmann::json& frame) {
    const nlohmann::json* code = nullptr;
    std::string_view message;
    if (kit::str_or_empty(frame, "ch") == "auth" && kit::str_or_empty(frame, "action") == "req") {
        code = kit::member(frame, "code");
        message = kit::str_or_empty(frame, "message");
        if (code != nullptr && code->is_number_integer() && *code == 200) return Status{};
    } else if (kit::str_or_empty(frame, "op") == "auth") {
        code = kit::member(frame, "err-code");
        message = kit::str_or_empty(frame, "err-msg");
        if (code != nullptr && code->is_number_integer() && *code == 0) return Status{};
    } else {
        return std::nullopt;
    }
    const std::string code_text = code == nullptr ? "none" : code->dump();
    return Status(ExchangeError::authentication_failed("HTX refused the account stream's authentication (code " +
                                                       quoted(code_text) + "): " + quoted(message)));
}

}  // namespace

}  // namespace htx

Status HtxClient::subscribe_user_data() { return open_user_stream(true); }

Status HtxClient::open_user_stream(bool wait) {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    const std::string url(hosts().private_stream);
    const htx::StreamPlace place = htx::place_of(url);
    const std::string timestamp = htx::timestamp_text(now_ms());
    const std::string_view key = credentials->api_key.view();

    // The four signed parameters in this order (already sorted), each side percent-encoded.
    const kit::ParamList params =
        swap() ? kit::ParamList{{"AccessKeyId", std::string(key)},
                                {"SignatureMethod", "HmacSHA256"},
                                {"SignatureVersion", "2"},
                                {"Timestamp", timestamp}}
               : kit::ParamList{{"accessKey", std::string(key)},
                                {"signatureMethod", "HmacSHA256"},
                                {"signatureVersion", "2.1"},
                                {"timestamp", timestamp}};
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) query += '&';
        query += kit::percent_encode(name) + "=" + kit::percent_encode(value);
    }
    const std::string signature =
        htx::signature(credentials->api_secret.view(), "GET", place.host, place.path, query);

    // The venue's template, in its member order; the texts inside it (the key
    // is the caller's) are written by the JSON writer.
    Result<std::string> key_json = htx::json_text(nlohmann::json(key));
    if (!key_json) return ExchangeError::invalid_credentials("api key must be valid UTF-8");
    const std::string ts_json = "\"" + timestamp + "\"";
    const std::string signature_json = "\"" + signature + "\"";  // Base64: nothing to escape
    std::string auth_text =
        swap() ? "{\"op\":\"auth\",\"type\":\"api\",\"AccessKeyId\":" + key_json.value() +
                     ",\"SignatureMethod\":\"HmacSHA256\",\"SignatureVersion\":\"2\",\"Timestamp\":" + ts_json +
                     ",\"Signature\":" + signature_json + "}"
               : "{\"action\":\"req\",\"ch\":\"auth\",\"params\":{\"authType\":\"api\",\"accessKey\":" +
                     key_json.value() + ",\"signatureMethod\":\"HmacSHA256\",\"signatureVersion\":\"2.1\",\"timestamp\":" +
                     ts_json + ",\"signature\":" + signature_json + "}}";

    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(url, htx::connection_options()));
    if (!opened) return ExchangeError::not_connected();
    // The venue takes the subscriptions once it has admitted the key, and a
    // refused key is otherwise a silent stream.
    std::vector<std::string> subscriptions;
    for (std::string_view sub : swap() ? std::span<const std::string_view>(htx::kSwapAccountSubscriptions)
                                       : std::span<const std::string_view>(htx::kSpotAccountSubscriptions))
        subscriptions.emplace_back(sub);
    std::unique_ptr<kit::VerdictConnection> stream =
        kit::VerdictConnection::login(std::move(opened), htx::auth_verdict, clock, login_timeout, std::move(subscriptions));
    Status ready = stream->send_text(std::move(auth_text));
    if (ready && wait) ready = stream->await_verdicts(login_timeout);
    if (!ready) {
        stream->close();
        kit::Withheld withheld(credentials);
        withheld.add_value(signature);
        return withheld.finish(std::move(ready).error());
    }
    // A restore reads an answer already there in this poll, later ones after.
    if (!wait) stream->look();
    user_stream.attach(std::move(stream));
    return {};
}

Status HtxClient::keepalive_user_data() {
    // The connection answers the venue's pings itself; this extra ping is
    // for callers that keep the habit, on the spot stream, which takes it.
    // The swaps' notification stream knows no ping from the client.
    if (swap()) return {};
    if (WsConnection* connection = user_stream.connection()) return connection->send_text(std::string(htx::kUserKeepalive));
    return {};
}

}  // namespace olvane
