// Order entry over the private WebSocket: "order" and "cancel-order"
// requests on a logged-in connection of their own, each answered by the
// reply that carries its id.
#include <optional>
#include <string>
#include <utility>

#include "core/exchanges/kit/json_write.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

}  // namespace

Result<json> OkxClient::ws_order_session(std::string_view op, json argument) {
    OLV_CHECK(ensure_routed());
    // The venue's words, or a failure quoting the request, may carry the
    // credentials and the login's signature: they are taken out before the
    // text is cut.
    kit::Withheld withheld(credentials);
    OLV_TRY(std::string login, ws_login(&withheld));
    // Ids come from the clock but never repeat, so that two requests within
    // one millisecond cannot take each other's reply.
    const std::string id = std::to_string(ws_request_ids.next(clock()));
    std::optional<std::string> text =
        kit::write_json(json{{"args", json::array({std::move(argument)})}, {"id", id}, {"op", op}});
    if (!text) return ExchangeError::invalid_order("order texts must be valid UTF-8");

    const std::chrono::milliseconds wait = order_session.timeout;
    const kit::WsSession::Login log_in = [&login, wait](WsConnection& connection, kit::Withheld& kept) -> Status {
        OLV_CHECK(connection.send_text(login));
        return kit::await_reading(
            connection, [](const json& frame) { return okx::login_verdict(frame).has_value(); }, wait, kept,
            kit::verdict_reader(okx::login_verdict));
    };
    return order_session.request(
        ws_connector.get(), std::string(hosts().orders), okx::connection_options(), log_in, std::move(*text),
        kit::reply_with_id("id", id), withheld, [](const json& reply) -> Result<json> {
            const json* code_value = kit::member(reply, "code");
            const std::string code =
                code_value != nullptr && code_value->is_string() ? code_value->get<std::string>() : "1";
            const json* data = kit::member(reply, "data");
            json out = data != nullptr ? *data : json();
            // A refused order comes back "1" with its reason in its own
            // result; a cancel's result says whether it was cancelled.
            if (code == "0" || okx::carries_order_results(code, out)) {
                if (std::optional<ExchangeError> refused = okx::first_refusal(out)) return std::move(*refused);
                return out;
            }
            return ExchangeError::order_rejected(code, std::string(kit::str_or_empty(reply, "msg")));
        });
}

Result<Order> OkxClient::submit_order_ws(const OrderRequest& request) {
    // Stop orders rest as algo orders, which the order channel does not take.
    if (is_stop(request.type)) return kit::trigger_refusal(okx::kCapabilities.display);
    OLV_CHECK(check_spot_reduce_only(request.reduce_only));
    OLV_TRY(json argument, order_body(request));
    OLV_TRY(json data, ws_order_session("order", std::move(argument)));
    OLV_TRY(std::vector<okx::PlaceResult> results, okx::read_place_results(data));
    if (results.empty()) return ExchangeError::venue("empty", "empty order response");
    return accepted_order(request, results.front());
}

Status OkxClient::submit_cancel_ws(const Symbol& market, const std::string& order_id) {
    // The order channel neither places nor cancels algo orders.
    if (stop_ids.contains(order_id))
        return ExchangeError::unsupported(
            "OKX: the WebSocket order channel cannot cancel an algo (stop) order; cancel it with cancel_order");
    OLV_TRY(json data, ws_order_session("cancel-order", json{{"instId", inst_id(market)}, {"ordId", order_id}}));
    (void)data;
    return {};
}

}  // namespace olvane
