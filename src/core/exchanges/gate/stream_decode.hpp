// Decoding of Gate's WebSocket frames (public channels and the account's
// order and balance channels) into events. Stateless; every failure is an
// error value, never a throw.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::gate {

// One frame: its events in row order (none for acknowledgements, pongs,
// error replies and channels not read), or why it could not be read.
// `symbols` maps subscribed pairs back to the caller's markets.
Result<std::vector<Event>> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols);
// The same events appended to `out` (nothing appended where it fails).
Status decode_frame_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

// The two readers behind it. The document reader reads every frame; the hot
// reader reads only spot trades and book updates it is sure of, appending
// their event to `out`, and is false (nothing appended: the frame is left to
// the document reader) otherwise.
Result<std::vector<Event>> decode_document(std::string_view text, const kit::VenueSymbolMap& symbols);
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

// Whole milliseconds of a time text: an optional sign, digits and an optional
// fraction ("1606292218213.4578" -> 1606292218213); 0 for any other text or
// a value beyond 64 bits.
std::int64_t whole_millis(std::string_view text) noexcept;
// Digits with an optional leading "+"; 0 for any other text or beyond 64 bits.
std::uint64_t digits_value(std::string_view text) noexcept;

}  // namespace olvane::gate
