// The spot WebSocket order session: add_order and cancel_order over the
// authenticated v2 endpoint, each reply taken by its req_id.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/exchanges/kraken/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// A caller text as a JSON string.
Result<std::string> json_text(const std::string& text) {
    try {
        return json(text).dump();
    } catch (const json::exception&) {
        return ExchangeError::invalid_order("order texts must be valid UTF-8");
    }
}

}  // namespace

Result<json> KrakenSpotClient::ws_order_session(std::string_view method, kit::ParamList params) {
    OLV_CHECK(ensure_routed());

    // A token opens connections for its lifetime; a connection that ended is
    // reopened with it, and once it has run out the next call starts over
    // with a new token and a new connection.
    if (!ws_token || ws_token_expires_at <= now_ms()) {
        order_session.close();
        ws_token.reset();
        OLV_TRY(auto token, websockets_token());
        ws_token = std::move(token.first);
        ws_token_expires_at = now_ms() + token.second;
    }
    OLV_TRY(std::string token_text, json_text(*ws_token));
    params.emplace_back("token", std::move(token_text));
    std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // {"method":"add_order","params":{...keys ascending...},"req_id":1700000000000}
    const std::string id = std::to_string(ws_request_ids.next(now_ms()));
    std::string text = R"({"method":")" + std::string(method) + R"(","params":{)";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) text += ',';
        text += '"' + params[i].first + "\":" + params[i].second;
    }
    text += R"(},"req_id":)" + id + "}";

    // The venue's words, or a failure quoting the request, may carry the
    // credentials and the token: they are taken out before the text is cut.
    kit::Withheld withheld(credentials);
    withheld.add_value(*ws_token);
    // A cancel of an order the venue does not know reads as over REST:
    // NotFound with the code its error table gives.
    const bool cancel = method == "cancel_order";
    return order_session.request(
        ws_connector.get(), std::string(hosts().orders), ws_options(), {}, std::move(text),
        kit::reply_with_id("req_id", id), withheld, [cancel](const json& reply) -> Result<json> {
            // {"method":"add_order","req_id":1700000000000,"result":{"order_id":"..."},"success":true,...}
            const json* success = kit::member(reply, "success");
            if (success != nullptr && success->is_boolean() && success->get<bool>()) {
                const json* result = kit::member(reply, "result");
                return result != nullptr ? *result : json();
            }
            const json* error = kit::member(reply, "error");
            std::string message = error != nullptr && error->is_string() ? error->get<std::string>() : "order rejected";
            if (cancel) {
                std::optional<ExchangeError> missing =
                    kit::not_found_error(kraken::kSpotErrors, kraken::kSpotErrorCode, message);
                if (missing) return std::move(*missing);
            }
            return ExchangeError::order_rejected("ws", std::move(message));
        });
}

Result<Order> KrakenSpotClient::submit_order_ws(const OrderRequest& r) {
    if (r.reduce_only) return kraken::refusal(kraken::kReduceOnlyFeature, kraken::kReduceOnlyReason);
    if (r.stp != SelfTradePrevention::None) return kraken::refusal(kraken::kStpFeature, kraken::kStpReason);
    if (r.post_only) return ExchangeError::unsupported(std::string(kraken::kPostOnlyWsRefusal));

    // Decimals go out as JSON numbers with the decimal's digits.
    kit::ParamList params;
    if (r.client_order_id) {
        OLV_TRY(std::string id, json_text(*r.client_order_id));
        params.emplace_back("cl_ord_id", std::move(id));
    }
    if (r.price) params.emplace_back("limit_price", kit::decimal_text(*r.price));
    params.emplace_back("order_qty", kit::decimal_text(r.quantity));
    std::string order_type(1, '"');
    order_type += kraken::spot_type_text(r.type);
    order_type += '"';
    params.emplace_back("order_type", std::move(order_type));
    params.emplace_back("side", r.side == Side::Buy ? R"("buy")" : R"("sell")");
    OLV_TRY(std::string symbol, json_text(kraken::ws_market(r.market)));
    params.emplace_back("symbol", std::move(symbol));
    if (r.time_in_force == TimeInForce::Fok) return kraken::refusal(kraken::kFokFeature, kraken::kSpotFokReason);
    if (r.time_in_force == TimeInForce::Ioc) params.emplace_back("time_in_force", R"("ioc")");
    // A stop order's trigger, on the last trade price as on REST.
    if (is_stop(r.type)) params.emplace_back("triggers", R"({"price":)" + kit::decimal_text(*r.stop_price) + "}");

    OLV_TRY(json result, ws_order_session("add_order", std::move(params)));
    return kit::accepted_order(r, std::string(kit::str_or_empty(result, "order_id")), r.client_order_id);
}

Status KrakenSpotClient::submit_cancel_ws(const Symbol&, const std::string& order_id) {
    OLV_TRY(std::string id, json_text(order_id));
    OLV_TRY(json result, ws_order_session("cancel_order", {{"order_id", "[" + id + "]"}}));
    (void)result;
    return {};
}

}  // namespace olvane
