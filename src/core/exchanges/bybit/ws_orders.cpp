// Order entry over the trade WebSocket: "order.create" and "order.cancel"
// on a connection of its own, authenticated once, each answer recognised by
// its reqId.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane {

using nlohmann::json;

Result<json> BybitClient::trade_request(std::string_view op, json args) {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("WebSocket trade requires credentials");

    const std::string id = std::to_string(request_ids.next(now_ms()));
    const json request{{"reqId", id},
                       {"header", {{bybit::kTimestampHeader, id}, {bybit::kWindowHeader, std::to_string(recv_window)}}},
                       {"op", op},
                       {"args", json::array({std::move(args)})}};
    OLV_TRY(std::string text, bybit::json_text(request, "order texts must be valid UTF-8"));

    // The venue's words, or a failure quoting the request, may carry the
    // credentials and the auth's signature: they are taken out before the
    // text is cut.
    const kit::Withheld withheld(credentials);
    const kit::WsSession::Login login = [this](WsConnection& connection, kit::Withheld& kept) -> Status {
        OLV_CHECK(connection.send_text(auth_text(*credentials, &kept)));
        return kit::await_reading(connection, kit::reply_with_id("op", "auth"), trade_session.timeout, kept,
                                  bybit::auth_verdict);
    };
    // On spot, the venue's "order not exists" to a cancel reads as NotFound
    // with its code, as over REST, and sends the id on to the other book.
    const bool spot_cancel = category() == "spot" && op == "order.cancel";
    return trade_session.request(
        ws_connector.get(), std::string(hosts().orders), bybit::keepalive_options(), login, std::move(text),
        kit::reply_with_id("reqId", id), withheld, [spot_cancel](const json& answer) -> Result<json> {
            const json* code_value = kit::member(answer, "retCode");
            const std::int64_t code = (code_value != nullptr ? kit::as_i64(*code_value) : std::nullopt).value_or(-1);
            if (code != 0) {
                const std::string message(kit::str_or_empty(answer, "retMsg"));
                if (spot_cancel) {
                    std::optional<ExchangeError> missing =
                        kit::not_found_error(bybit::kErrors, std::to_string(code), message);
                    if (missing) return std::move(*missing);
                }
                return ExchangeError::order_rejected(std::to_string(code), message);
            }
            const json* data = kit::member(answer, "data");
            return data != nullptr ? *data : json();
        });
}

Result<Order> BybitClient::submit_order_ws(const OrderRequest& request) {
    // The order object is the REST one: a conditional order carries its
    // trigger, and on spot orderFilter=StopOrder.
    if (category() == "spot" && request.reduce_only) return bybit::spot_reduce_only();
    OLV_TRY(std::string_view tif, time_in_force(request));
    OLV_TRY(json data, trade_request("order.create", order_object(request, tif, true)));
    OLV_TRY(bybit::CreateResult created, bybit::read_create_result(data));
    return placed(request, created);
}

Status BybitClient::cancel_ws_in(const Symbol& market, const std::string& order_id, bool stop) {
    json args{{"category", category()}, {"symbol", bybit::market_id(market)}, {"orderId", order_id}};
    if (stop) args["orderFilter"] = bybit::kStopOrderFilter;
    OLV_TRY(json data, trade_request("order.cancel", std::move(args)));
    (void)data;
    return {};
}

Status BybitClient::submit_cancel_ws(const Symbol& market, const std::string& order_id) {
    if (category() != "spot") return cancel_ws_in(market, order_id, false);
    return bybit::in_either_book(
        stop_ids, order_id, [&] { return cancel_ws_in(market, order_id, false); },
        [&] { return cancel_ws_in(market, order_id, true); });
}

}  // namespace olvane
