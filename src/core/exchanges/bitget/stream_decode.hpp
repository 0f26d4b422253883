// Decoding of Bitget stream messages (public trade, books and ticker
// channels, private orders, plan orders and account channels) into events. Stateless;
// every failure is an error value, never a throw.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::bitget {

// One message: its events (none for a text that is not a channel message:
// "pong", an acknowledgement, an error event), or the reason it could not be
// read; the first item that fails fails the whole message.
Result<std::vector<Event>> decode_ws_message(std::string_view text, const kit::VenueSymbolMap& symbols);
// The same events appended to `out` (nothing appended where it fails).
Status decode_ws_message_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

// The two readers behind it. The document reader reads every message; the
// hot reader reads only well-formed trade and books messages it is sure of,
// appending their events to `out`, and is false (nothing appended: the
// message is left to the document reader) otherwise.
Result<std::vector<Event>> decode_ws_document(std::string_view text, const kit::VenueSymbolMap& symbols);
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

}  // namespace olvane::bitget
