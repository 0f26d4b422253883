// The WebSocket order API of the Binance client: signed "order.place" and
// "order.cancel" requests on the order connection, and their replies.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/client.hpp"
#include "core/exchanges/binance/internal.hpp"
#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/binance/venue.hpp"
#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

namespace {

using nlohmann::json;

}  // namespace

namespace binance {

// {"status":200,"result":...} gives the result (null when absent); any other
// status is the venue's refusal, with its code and text.
Result<json> ws_reply_result(json reply) {
    const json* status_value = kit::member(reply, "status");
    const std::optional<std::int64_t> status = status_value != nullptr ? kit::as_i64(*status_value) : std::nullopt;
    if (status && *status == 200) {
        json* result = reply.is_object() && reply.contains("result") ? &reply["result"] : nullptr;
        return result != nullptr ? std::move(*result) : json();
    }
    const json* error = kit::member(reply, "error");
    const json* code_value = error != nullptr ? kit::member(*error, "code") : nullptr;
    const std::optional<std::int64_t> code = code_value != nullptr ? kit::as_i64(*code_value) : std::nullopt;
    return ExchangeError::order_rejected(std::to_string(code.value_or(status.value_or(0))),
                                         std::string(error != nullptr ? kit::str_or_empty(*error, "msg") : ""));
}

}  // namespace binance

Result<binance::SignedWsRequest> BinanceClient::signed_ws_request(std::string_view method,
                                                                  kit::ParamList params) {
    // The request id is its timestamp; two requests within one millisecond
    // get distinct ones, so that neither can take the other's reply.
    const std::int64_t timestamp = ws_request_ids.next(now_ms());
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
    std::string signature = binance::sign_payload(credentials->api_secret.view(), payload);
    params.emplace_back("signature", signature);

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
    return binance::SignedWsRequest{std::move(text), id, std::move(signature)};
}

Result<json> BinanceClient::ws_order_session(std::string_view method, kit::ParamList params) {
    OLV_CHECK(ensure_routed());
    if (!credentials) return ExchangeError::invalid_credentials("signed endpoint requires credentials");
    OLV_TRY(binance::SignedWsRequest request, signed_ws_request(method, std::move(params)));
    // The venue's words, or a failure quoting the request, may carry the key
    // and the signature: both are taken out before the text is cut.
    kit::Withheld withheld(credentials);
    withheld.add_value(request.signature);
    // A cancel the venue refuses as not in that book reads as NotFound with
    // the venue's code, as over REST, so that a futures id goes on to the
    // algo book.
    const bool cancel = method == "order.cancel" || method == binance::kWsAlgoCancel;
    return ws_api.request(ws_connector.get(), ws_api_url(), {}, {}, std::move(request.text),
                          kit::reply_with_id("id", request.id), withheld, [cancel](const json& reply) -> Result<json> {
                              Result<json> result = binance::ws_reply_result(reply);
                              if (result || !cancel) return result;
                              std::optional<ExchangeError> missing = kit::not_found_error(
                                  binance::kNotFoundErrors, result.error().code(), result.error().message());
                              if (missing) return std::move(*missing);
                              return result;
                          });
}

Result<Order> BinanceClient::submit_order_ws(const OrderRequest& request) {
    if (is_algo(request)) {
        OLV_TRY(kit::ParamList params, algo_params(request));
        OLV_TRY(json result, ws_order_session(binance::kWsAlgoPlace, std::move(params)));
        OLV_TRY(binance::RawAlgoOrder raw, binance::read_raw_algo_order_value(result));
        algo_ids.remember(std::to_string(raw.algoId));
        return binance::with_client_id(binance::algo_order_from_raw(request.market, raw), request);
    }
    // The same translation as REST, refusals included.
    OLV_TRY(kit::ParamList params, order_params(request));
    OLV_TRY(json result, ws_order_session("order.place", std::move(params)));
    OLV_TRY(binance::RawOrder raw, binance::read_raw_order_value(result));
    return binance::with_client_id(binance::order_from_raw(request.market, raw, futures()), request);
}

Status BinanceClient::submit_cancel_ws(const Symbol& market, const std::string& order_id) {
    const auto cancel = [this](std::string_view method, kit::ParamList params) -> Status {
        OLV_TRY(json result, ws_order_session(method, std::move(params)));
        (void)result;
        return {};
    };
    const auto plain = [&] {
        return cancel("order.cancel", {{"symbol", binance::market_id(market)}, {"orderId", order_id}});
    };
    if (!futures()) return plain();
    return kit::in_order_book(algo_ids, order_id, plain, [&]() -> Status {
        // An id not seen here as an algo order's is looked up first, so that
        // no order of another market is cancelled.
        if (!algo_ids.contains(order_id)) {
            OLV_TRY(binance::RawAlgoOrder raw, algo_record(market, order_id));
            algo_ids.remember(std::to_string(raw.algoId));
        }
        return cancel(binance::kWsAlgoCancel, {{"algoId", order_id}});
    });
}

}  // namespace olvane
