// The spot WebSocket order API: one logged-in order connection, requests
// answered by the reply that carries their own id.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/exchanges/gate/internal.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/gate/spot/client.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

const json* path_member(const json& object, std::string_view outer, std::string_view inner) {
    const json* o = kit::member(object, outer);
    return o != nullptr ? kit::member(*o, inner) : nullptr;
}

std::string text_or(const json* value, std::string_view fallback) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

bool succeeded(const json& reply) {
    const json* status = path_member(reply, "header", "status");
    return status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "200";
}

// The venue acknowledges an order request before it answers it; both carry
// the request's id, and only the answer is the reply.
kit::ReplyMatch answer_to(std::string id) {
    return [id = std::move(id)](const json& frame) {
        const json* request_id = kit::member(frame, "request_id");
        const json* ack = kit::member(frame, "ack");
        return request_id != nullptr && request_id->is_string() && request_id->get_ref<const std::string&>() == id &&
               !(ack != nullptr && ack->is_boolean() && ack->get<bool>());
    };
}

const json* errs_member(const json& reply, std::string_view key) {
    const json* data = kit::member(reply, "data");
    const json* errs = data != nullptr ? kit::member(*data, "errs") : nullptr;
    return errs != nullptr ? kit::member(*errs, key) : nullptr;
}

}  // namespace

Result<json> GateSpotClient::ws_order_session(std::string_view channel, json params) {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("WebSocket order API requires credentials");

    const kit::WsSession::Login login = [this](WsConnection& connection, kit::Withheld& kept) -> Status {
        const std::int64_t seconds = now_seconds();
        const std::string timestamp = std::to_string(seconds);
        // The event, the channel, an empty request body and the time, one a line.
        const std::string signature = hmac_sha512_hex(
            credentials->api_secret.view(), "api\n" + std::string(gate::kLoginChannel) + "\n\n" + timestamp);
        kept.add_value(signature);
        const std::string id = "olex-login-" + std::to_string(ws_request_ids.next(clock()));
        nlohmann::ordered_json message{
            {"time", seconds},
            {"channel", gate::kLoginChannel},
            {"event", "api"},
            {"payload", nlohmann::ordered_json{{"req_id", id},
                                               {"api_key", credentials->api_key.view()},
                                               {"signature", signature},
                                               {"timestamp", timestamp}}}};
        OLV_TRY(std::string text, gate::dump_json(message));
        OLV_CHECK(connection.send_text(std::move(text)));
        return kit::await_reading(connection, answer_to(id), ws_api.timeout, kept, [](const json& reply) -> Status {
            if (succeeded(reply)) return {};
            // A refused login (a wrong key, a bad signature) is reported as such.
            return gate::label_error(text_or(errs_member(reply, "label"), "ws"),
                                     text_or(errs_member(reply, "message"), "login refused"));
        });
    };

    // The venue's words, or a failure quoting the session, may carry the
    // credentials and the login's signature: they are taken out before the
    // text is cut.
    const kit::Withheld withheld(credentials);
    const std::string id = "olex-" + std::to_string(ws_request_ids.next(clock()));
    json message{{"channel", channel},
                 {"event", "api"},
                 {"payload", json{{"req_id", id}, {"req_param", std::move(params)}}},
                 {"time", now_seconds()}};
    OLV_TRY(std::string text, gate::dump_json(message));
    // A cancel the venue refuses as not found reads as the REST cancel's
    // NotFound, keeping the venue's label as its code.
    const bool cancel = channel == gate::kCancelChannel;
    return ws_api.request(ws_connector.get(), std::string(hosts().orders), ws_options(gate::kPingChannel.spot), login,
                          std::move(text), answer_to(id), withheld, [cancel](const json& reply) -> Result<json> {
                              if (succeeded(reply)) {
                                  const json* result = path_member(reply, "data", "result");
                                  return result != nullptr ? *result : json();
                              }
                              const std::string label = text_or(errs_member(reply, "label"), "ws");
                              std::string message = text_or(errs_member(reply, "message"), "order rejected");
                              if (cancel) {
                                  std::optional<ExchangeError> missing =
                                      kit::not_found_error(gate::kErrors, label, message);
                                  if (missing) return std::move(*missing);
                              }
                              return ExchangeError::order_rejected(label, std::move(message));
                          });
}

Result<Order> GateSpotClient::submit_order_ws(const OrderRequest& request) {
    if (is_stop(request.type)) return kit::trigger_refusal(caps.display);
    OLV_CHECK(refuse_reduce_only(request));
    OLV_TRY(json params, spot_order_body(request));
    params["account"] = "spot";
    OLV_TRY(json result, ws_order_session(gate::kPlaceChannel, std::move(params)));
    OLV_TRY(gate::RawOrder raw, gate::read_order(result));
    return gate::order_from_raw(raw, request.market);
}

Status GateSpotClient::submit_cancel_ws(const Symbol& market, const std::string& order_id) {
    OLV_TRY(json result, ws_order_session(gate::kCancelChannel,
                                          json{{"currency_pair", gate::pair_text(market)}, {"order_id", order_id}}));
    (void)result;
    return {};
}

}  // namespace olvane
