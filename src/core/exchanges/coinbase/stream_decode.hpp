// Decoding of Coinbase Advanced Trade stream messages into events. Stateless;
// every failure is an error value, never a throw.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::coinbase {

// Every event of one message, in order (none for channels that carry no
// market data: heartbeats, subscriptions, errors), or the reason the whole
// message was dropped.
Result<std::vector<Event>> decode_message(std::string_view text);
// The same events appended to `out` (nothing appended where it fails), the
// market of the last product id read kept in `last` where one is given, from
// message to message of one poll.
Status decode_message_into(std::string_view text, std::vector<Event>& out, kit::LastMarketArg last = {});

// The two readers behind it. The document reader reads every message; the hot
// reader reads only well-formed trade and level2 messages it is sure of,
// appending their events to `out`, and declines (false, nothing appended)
// everything else, which then goes to the document reader.
Result<std::vector<Event>> decode_document(std::string_view text);
bool decode_hot(std::string_view text, std::vector<Event>& out, kit::LastMarketArg last = {});

}  // namespace olvane::coinbase
