// Helpers shared by the Bybit client's source files.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::bybit {

// Compact JSON text (keys sorted); `refusal` when a caller text in it is not
// valid UTF-8, which the JSON writer cannot write.
Result<std::string> json_text(const nlohmann::json& value, const char* refusal);

// The venue's page cursor as a query value: sent as the venue wrote it when
// it already is an encoded component (the venue reads it back that way),
// percent-encoded otherwise, so that no text of a reply can add a parameter.
std::string cursor_component(std::string_view cursor);

// The refusal of reduce_only on a spot client, on every order path.
ExchangeError spot_reduce_only();

// What every connection asks of the transport: the venue's ping, every
// 20 seconds, whether the caller polls or not.
WsOptions keepalive_options();

// The venue's verdict on an auth: {"success":true,...} on the private
// stream, {"retCode":0,...} on the trade connection; AuthenticationFailed
// with the venue's text otherwise.
Status auth_verdict(const nlohmann::json& reply);

// Whether the error table reads `code` as the venue's "order not exists"
// (110001, 170213).
bool not_found_code(std::string_view code);

// kit::in_order_book, and for a remembered conditional id that the
// conditional book no longer knows (a triggered order may rest among the
// plain ones), the plain book after it.
template <class Plain, class Stop>
auto in_either_book(const kit::StopOrderIds& ids, std::string_view id, Plain&& plain, Stop&& stop)
    -> decltype(plain()) {
    if (!ids.contains(id)) return kit::in_order_book(ids, id, plain, stop);
    auto first = stop();
    if (first || first.error().kind() != ExchangeError::Kind::NotFound) return first;
    auto second = plain();
    if (second || second.error().kind() != ExchangeError::Kind::NotFound) return second;
    return first;
}

}  // namespace olvane::bybit
