// Decoding of OKX WebSocket push frames into events. Stateless; every failure
// is an error value, never a throw.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::okx {

// One frame's events, appended to `events`; a frame that does not decode (or
// any of whose items fails) adds nothing.
void decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events);

// The two readers behind it. The document reader reads every frame; the hot
// reader reads only well-formed trades and books pushes it is sure of,
// appending their events to `events`, and is false (nothing appended: the
// frame is left to the document reader) otherwise.
Result<std::vector<Event>> decode_frame_document(std::string_view text, const kit::VenueSymbolMap& symbols);
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events);

// An instrument id the client subscribed gives the caller's Symbol back;
// another is read by its pieces.
Symbol lookup_symbol(const kit::VenueSymbolMap& symbols, std::string_view inst_id);

}  // namespace olvane::okx
