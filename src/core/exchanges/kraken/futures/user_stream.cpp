// The account's Kraken Futures private stream: the open_orders and balances
// feeds, reached by answering the venue's challenge on the v1 connection.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/venue.hpp"

namespace olvane {

// Opens a new connection, proves the key on it and subscribes both feeds before handing it to
// user_stream. A failure on the way returns without touching user_stream or known_orders.
// poll_events_into passes this same method to restore, so it must work for a first subscription
// and for a repeated one.
Status KrakenFuturesClient::subscribe_user_data() {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("user-data stream requires credentials");
    if (!ws_connector) return ExchangeError::not_connected();
    const std::string key(credentials->api_key.view());
    std::string challenge_request;
    try {
        // dump quotes and escapes the key, and throws when it is not valid UTF-8; this is done
        // before connecting, so a bad key opens no connection.
        challenge_request = R"({"event":"challenge","api_key":)" + nlohmann::json(key).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_credentials("api key must be valid UTF-8");
    }
    OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(std::string(hosts().private_stream), ws_options()));
    if (!opened) return ExchangeError::not_connected();
    // Each failure after this point goes through here, so the new connection is closed before the
    // error is returned. It refers to opened and must not be called once that has been moved away.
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
    // The call waits here for at most challenge_timeout, since the signature below needs the
    // venue's text.
    Result<nlohmann::json> reply = kit::await_reply(*opened, match, challenge_timeout);
    if (!reply) return failed(std::move(reply).error());
    if (kit::str_or_empty(reply.value(), "event") == "error") {
        // The venue's message might repeat the key it refuses, so the key is passed along to be
        // kept out of the error text.
        return failed(kit::withhold_secret(
            ExchangeError::venue(std::string(kraken::kFuturesErrorCode),
                                 std::string(kit::str_or_empty(reply.value(), "message"))),
            key, "the futures challenge", "API key"));
    }
    const nlohmann::json* message = kit::member(reply.value(), "message");
    if (message == nullptr || !message->is_string())
        return failed(ExchangeError::deserialization("missing challenge message"));
    // A reference into reply, which has to outlive the loop below.
    const std::string& challenge = message->get_ref<const std::string&>();
    // The steps match those of REST signing, but the challenge alone is hashed, without nonce or
    // path.
    Result<std::string> signed_challenge =
        hmac_sha512_base64_secret(credentials->api_secret.view(), kraken::digest_bytes(sha256(challenge)));
    if (!signed_challenge) return failed(std::move(signed_challenge).error());

    // One challenge and one signature serve both subscriptions.
    for (const std::string_view feed : {kraken::kOpenOrdersFeed, kraken::kBalancesChannel}) {
        std::string text;
        try {
            text = R"({"event":"subscribe","feed":")" + std::string(feed) + R"(","api_key":)" +
                   nlohmann::json(key).dump() + R"(,"original_challenge":)" + nlohmann::json(challenge).dump() +
                   R"(,"signed_challenge":)" + nlohmann::json(signed_challenge.value()).dump() + "}";
        } catch (const nlohmann::json::exception&) {
            // The key already passed dump above, so a failure here is put down to the challenge.
            return failed(ExchangeError::deserialization("unreadable challenge message"));
        }
        // Only the sending is checked; the venue's answers are left to be read by later polls.
        if (Status sent = opened->send_text(std::move(text)); !sent) return failed(std::move(sent).error());
    }
    // Cleared before the new connection is attached, so that its frames are not decoded against
    // orders remembered from an earlier one.
    known_orders.clear();
    user_stream.attach(std::move(opened));
    return {};
}

// The connections keep themselves alive; the feed has no ping of its own to
// send here.
Status KrakenFuturesClient::keepalive_user_data() { return {}; }

}  // namespace olvane
