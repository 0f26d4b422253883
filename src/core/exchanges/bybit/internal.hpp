// Helpers shared by the Bybit client's source files.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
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

}  // namespace olvane::bybit
