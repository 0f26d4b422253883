// The WebSocket order API of the Binance client: signed "order.place" and
// "order.cancel" requests on the order connection, and their replies.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/ws_request.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> signed_integer(const json* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// {"status":200,"result":...} gives the result (null when absent); any other
// status is the venue's refusal, with its code and text.
Result<json> reply_result(json reply) {
    const std::optional<std::int64_t> status = signed_integer(member(reply, "status"));
    if (status && *status == 200) {
        json* result = reply.is_object() && reply.contains("result") ? &reply["result"] : nullptr;
        return result != nullptr ? std::move(*result) : json();
    }
    const json* error = member(reply, "error");
    const json* code_value = error != nullptr ? member(*error, "code") : nullptr;
    const json* msg = error != nullptr ? member(*error, "msg") : nullptr;
    const std::int64_t code = signed_integer(code_value).value_or(status.value_or(0));
    return ExchangeError::order_rejected(std::to_string(code),
                                         msg != nullptr && msg->is_string() ? msg->get<std::string>() : "");
}

}  // namespace

Result<json> BinanceClient::binance_ws_order_session(std::string_view method, binance::ParamList params) {
    OLV_CHECK(binance::ensure_routed(market_kind));
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");

    // The request id is its timestamp; two requests within one millisecond
    // get distinct ones, so that neither can take the other's reply.
    std::int64_t timestamp = clock() + clock_offset;
    if (timestamp <= ws_last_request_id) timestamp = ws_last_request_id + 1;
    ws_last_request_id = timestamp;
    const std::string id = std::to_string(timestamp);

    params.emplace_back("apiKey", std::string(credentials->api_key.view()));
    params.emplace_back("timestamp", id);
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string payload;
    for (const auto& [name, value] : params) {
        if (!payload.empty()) payload += '&';
        payload += name;
        payload += '=';
        payload += value;
    }
    params.emplace_back("signature", binance::sign_payload(credentials->api_secret.view(), payload));

    std::string text;
    try {
        json message = json::object();
        message["id"] = timestamp;
        message["method"] = std::string(method);
        json& members = message["params"] = json::object();
        for (const auto& [name, value] : params) members[name] = value;
        text = message.dump();
    } catch (const json::exception&) {
        // Only caller texts can be malformed here (an id that is not UTF-8).
        return ExchangeError::invalid_order("order texts must be valid UTF-8");
    }

    // Late replies of earlier requests are dropped first. A connection that
    // has ended is replaced: nothing of this request was sent on it.
    if (ws_api && !discard_queued_frames(*ws_api)) ws_api.reset();
    if (!ws_api) {
        if (!ws_connector) return ExchangeError::not_connected();
        OLV_TRY(std::unique_ptr<WsConnection> opened, ws_connector->connect(ws_api_url()));
        if (!opened) return ExchangeError::not_connected();
        ws_api = std::move(opened);
    }
    OLV_CHECK(ws_api->send_text(std::move(text)));
    OLV_TRY(json reply, await_ws_reply(*ws_api, id, ws_request_timeout));
    return reply_result(std::move(reply));
}

Result<Order> BinanceClient::binance_place_order_ws(const OrderRequest& request) {
    OLV_CHECK(request.validate());
    // The same translation as REST, refusals included.
    OLV_TRY(binance::ParamList params, binance_order_params(request));
    OLV_TRY(json result, binance_ws_order_session("order.place", std::move(params)));
    OLV_TRY(binance::RawOrder raw, binance::read_raw_order_value(result));
    return binance::binance_order_from_raw(request.market, raw);
}

Status BinanceClient::binance_cancel_order_ws(const Symbol& market, const std::string& order_id) {
    OLV_TRY(json result, binance_ws_order_session(
                             "order.cancel", {{"symbol", binance::market_id(market)}, {"orderId", order_id}}));
    (void)result;
    return {};
}

Result<Order> BinanceClient::place_order_ws(const OrderRequest& request) { return binance_place_order_ws(request); }
Status BinanceClient::cancel_order_ws(const Symbol& market, const std::string& order_id) {
    return binance_cancel_order_ws(market, order_id);
}

}  // namespace olvane
