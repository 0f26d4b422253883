// The account's private stream: the spot executions and balances channels
// (reached with a WebSocket token) and the futures open_orders and balances
// feeds (reached by answering a challenge).
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/text.hpp"

namespace olvane {

// Opens the account's private connection for whichever API the client uses and hands it to
// user_stream only once both subscription texts have been sent. Spot puts a token in each text;
// futures signs a challenge read from the new connection and repeats it in each text. A failure on
// the way returns an error and leaves known_orders untouched. poll_events_into passes this method
// to user_stream.restore, so a reconnect runs the whole sequence again.
Status KrakenClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    return futures() ? subscribe_futures_user_data() : subscribe_spot_user_data();
}

Status KrakenClient::subscribe_spot_user_data() {
    OLV_TRY(auto token, websockets_token());
    std::string executions, balances;
    try {
        // dump() adds the quotes and escapes, and throws on invalid UTF-8. Both texts are built
        // before connecting, so this failure has no connection to close.
        const std::string quoted_token = nlohmann::json(token.first).dump();
        executions = R"({"method":"subscribe","params":{"channel":"executions","token":)" + quoted_token +
                     R"(,"snap_orders":true}})";
        balances = R"({"method":"subscribe","params":{"channel":"balances","token":)" + quoted_token +
                   R"(,"snap_balances":true}})";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::deserialization("unreadable WebSockets token reply");
    }
    if (!ws_connector) return ExchangeError::not_connected();
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    // A connect without an error can still yield a null pointer, which the sends below would
    // dereference.
    if (!opened) return ExchangeError::not_connected();
    // Pointers, because the elements of a braced list are const and could not be moved from.
    // Success means both texts were sent: no acknowledgement is awaited here.
    for (std::string* text : {&executions, &balances}) {
        Status sent = opened->send_text(std::move(*text));
        if (!sent) {
            opened->close();
            return std::move(sent).error();
        }
    }
    // Orders remembered from an earlier connection may have ended unseen. The snapshot requested
    // with snap_orders reports the open ones afresh.
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

Status KrakenClient::subscribe_futures_user_data() {
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!ws_connector) return ExchangeError::not_connected();
    const std::string key(credentials->api_key.view());
    std::string challenge_request;
    try {
        challenge_request = R"({"event":"challenge","api_key":)" + nlohmann::json(key).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_credentials("api key must be valid UTF-8");
    }
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    if (!opened) return ExchangeError::not_connected();
    // Holds `opened` by reference, so it is usable only until the move into attach; each error
    // return up to there goes through it.
    const auto failed = [&opened](ExchangeError e) {
        opened->close();
        return e;
    };
    if (Status sent = opened->send_text(std::move(challenge_request)); !sent) return failed(std::move(sent).error());

    // {"event":"challenge","message":"226aee50-88fc-4618-a42a-34f7709570b2"}; an
    // "error" event is the venue refusing the key. Anything else is passed over.
    const kit::ReplyMatch match = [](const nlohmann::json& m) {
        const std::string_view event = kit::str_or_empty(m, "event");
        return event == "challenge" || event == "error";
    };
    // Read here, before attach, so that no poll can take the reply first. The caller waits
    // meanwhile, under the order session's timeout.
    Result<nlohmann::json> reply = kit::await_reply(*opened, match, order_session.timeout);
    if (!reply) return failed(std::move(reply).error());
    if (kit::str_or_empty(reply.value(), "event") == "error") {
        return failed(kit::withhold_secret(
            ExchangeError::venue(std::string(kraken::kFuturesErrorCode),
                                 std::string(kit::str_or_empty(reply.value(), "message"))),
            key, "the futures challenge", "API key"));
    }
    // `message` and `challenge` point into `reply`, which has to stay alive and unchanged until
    // the loop below is done.
    const nlohmann::json* message = kit::member(reply.value(), "message");
    if (message == nullptr || !message->is_string())
        return failed(ExchangeError::deserialization("missing challenge message"));
    const std::string& challenge = message->get_ref<const std::string&>();
    // The HMAC covers the digest's 32 raw bytes, not its hex text: the 36-character challenge
    // shown above is signed as 32 bytes.
    const Sha256Digest digest = sha256(challenge);
    Result<std::string> signed_challenge = hmac_sha512_base64_secret(
        credentials->api_secret.view(), std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    if (!signed_challenge) return failed(std::move(signed_challenge).error());

    // One challenge and one signature serve both feeds.
    for (const std::string_view feed : {kraken::kOpenOrdersFeed, kraken::kBalancesChannel}) {
        std::string text;
        try {
            text = R"({"event":"subscribe","feed":")" + std::string(feed) + R"(","api_key":)" +
                   nlohmann::json(key).dump() + R"(,"original_challenge":)" + nlohmann::json(challenge).dump() +
                   R"(,"signed_challenge":)" + nlohmann::json(signed_challenge.value()).dump() + "}";
        } catch (const nlohmann::json::exception&) {
            return failed(ExchangeError::deserialization("unreadable challenge message"));
        }
        if (Status sent = opened->send_text(std::move(text)); !sent) return failed(std::move(sent).error());
    }
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

// Success does not prove a live stream: futures, or no connection, returns it with nothing sent.
Status KrakenClient::keepalive_user_data() {
    // The connections ping themselves; this extra ping is for callers that
    // keep calling it.
    if (futures() || user_stream.connection() == nullptr) return {};
    return user_stream.connection()->send_text(std::string(kraken::kSpotKeepalive));
}

}  // namespace olvane
