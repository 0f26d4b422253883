// The private user-data stream, and the WebSocket login that the private
// and order connections share.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/digest.hpp"
#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/verdicts.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace okx {

using nlohmann::json;

// Three answers in one: empty when the reply is not about the login, a good Status when admitted,
// an error when refused. An "error" event counts as a refusal whatever its code, and so does a
// "login" event whose code is not "0".
std::optional<Status> login_verdict(const json& reply) {
    const std::string_view event = kit::str_or_empty(reply, "event");
    if (event != "login" && event != "error") return std::nullopt;
    const std::string_view code = kit::str_or_empty(reply, "code");
    if (event == "login" && code == "0") return Status{};
    return Status(ExchangeError::authentication_failed("OKX refused the WebSocket login (code " + quoted(code) +
                                                       "): " + quoted(kit::str_or_empty(reply, "msg"))));
}

std::optional<Status> frame_login_verdict(std::string_view frame) {
    // The lenient parse only settles whether the frame is a verdict at all. Unreadable text and
    // ordinary pushes end here as "no verdict", without the second parse.
    const Result<json> reply = kit::parse_json(frame);
    if (!reply || !login_verdict(reply.value())) return std::nullopt;
    // A verdict that gives a key twice is no admission.
    const Result<json> strict = kit::parse_json(frame, kit::DuplicateKeys::Refuse);
    if (!strict) return Status(strict.error());
    return login_verdict(strict.value());
}

// The subscription travels with the connection as its answer to the login, because the private
// channels are asked for only after admission. The closure owns the text, which therefore outlives
// this call.
WsOptions private_options(std::string subscribe) {
    WsOptions options = connection_options();
    options.reply_to = [subscribe = std::move(subscribe)](std::string_view frame) -> std::optional<std::string> {
        // Only an admission is answered; most frames are pushes.
        if (frame.find("\"login\"") == std::string_view::npos) return std::nullopt;
        const std::optional<Status> verdict = frame_login_verdict(frame);
        // Empty means no verdict, and a bad Status means refused; in both cases nothing is sent.
        if (!verdict || !*verdict) return std::nullopt;
        return subscribe;
    };
    return options;
}

}  // namespace okx

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Whole seconds, rounded down also before the epoch.
std::int64_t whole_seconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1; }

}  // namespace

Result<std::string> OkxClient::ws_login(kit::Withheld* withheld) const {
    if (!credentials) return ExchangeError::invalid_credentials("signed WebSocket requires credentials");
    if (!credentials->passphrase) return ExchangeError::invalid_credentials("OKX requires a passphrase");
    // The same string is signed and sent, so it is made once. A clock of 1597026383085 ms gives
    // "1597026383", and the signed text is "1597026383GET/users/self/verify".
    const std::string timestamp = std::to_string(whole_seconds(clock()));
    const std::string sign =
        hmac_sha256_base64(credentials->api_secret.view(), timestamp + std::string(okx::kLoginPath));
    ordered_json arg = ordered_json::object();
    arg["apiKey"] = credentials->api_key.view();
    arg["passphrase"] = credentials->passphrase->view();
    arg["timestamp"] = timestamp;
    // The signature is new with each login, so a Withheld built from the credentials cannot know
    // it; it is added before the message is built. A caller without a Withheld passes null.
    if (withheld != nullptr) withheld->add_value(sign);
    arg["sign"] = sign;
    ordered_json login = ordered_json::object();
    login["op"] = "login";
    login["args"] = ordered_json::array({std::move(arg)});
    // A key or passphrase that is not valid UTF-8 comes back as an error value, where nlohmann's
    // own dump() would throw.
    std::optional<std::string> text = kit::write_json(login);
    if (!text) return ExchangeError::invalid_credentials("credentials must be valid UTF-8");
    return std::move(*text);
}

// Connects, logs in and hands the connection to user_stream. With wait set it blocks until the
// verdict or login_timeout; without it, as the poll calls it, it returns once the login is sent.
Status OkxClient::open_user_stream(bool wait) {
    OLV_CHECK(ensure_routed());
    kit::Withheld withheld(credentials);
    // Built before connecting, so missing credentials fail without opening a connection.
    OLV_TRY(std::string login, ws_login(&withheld));
    ordered_json orders = ordered_json::object();
    orders["channel"] = okx::kOrdersChannel;
    orders["instType"] = inst_type();
    ordered_json algo_orders = ordered_json::object();
    algo_orders["channel"] = okx::kAlgoOrdersChannel;
    algo_orders["instType"] = inst_type();
    ordered_json account = ordered_json::object();
    account["channel"] = okx::kAccountChannel;
    ordered_json message = ordered_json::object();
    message["op"] = "subscribe";
    message["args"] = ordered_json::array({std::move(orders), std::move(algo_orders), std::move(account)});
    // Not sent from here: it is handed over at connect time, so the reply is in place before the
    // login goes out.
    std::string subscribe_text = message.dump();

    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened,
            ws_connector->connect(std::string(hosts().private_stream), okx::private_options(std::move(subscribe_text))));
    if (!opened) return ExchangeError::not_connected();
    Status sent = opened->send_text(std::move(login));
    if (sent && wait) {
        // The caller learns of a refused login now, not from a silent stream.
        sent = kit::await_reading(
            *opened, [](const json& frame) { return okx::login_verdict(frame).has_value(); }, login_timeout, withheld,
            kit::verdict_reader(okx::login_verdict));
    }
    // Covers a login that could not be sent as well as one refused or unanswered. The connection
    // is closed, and the error passes through withheld before the caller sees it.
    if (!sent) {
        opened->close();
        return withheld.finish(std::move(sent));
    }
    // A restore cannot wait in its poll: the stream counts as reconnected
    // once a later poll reads the venue's admission, and a refusal (or no
    // answer in time) ends the connection for the back-off to try again.
    if (!wait)
        opened = kit::VerdictConnection::login(std::move(opened), okx::login_verdict, clock, login_timeout);
    // Attached last, so a failed attempt never reaches user_stream.
    user_stream.attach(std::move(opened));
    return {};
}

Status OkxClient::subscribe_user_data() { return open_user_stream(true); }

Status OkxClient::keepalive_user_data() {
    // Without a connection there is nothing to keep alive, and the call succeeds.
    if (WsConnection* connection = user_stream.connection()) return connection->send_text(std::string(okx::kKeepaliveText));
    return {};
}

}  // namespace olvane
