// Decoding of KuCoin stream frames (public topics and the account's private
// topics) into events. Stateless; every failure is an error value.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kucoin {

// One frame: nothing (a welcome, pong or acknowledgement, a topic we do not
// read), one event, or the reason the frame could not be read.
Result<std::optional<Event>> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols);
// The same event appended to `out` (nothing appended where there is none or it fails).
Status decode_frame_into(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

// The two readers behind it. The document reader reads every frame; the hot
// reader reads only well-formed spot trades and book changes it is sure of,
// appending its event to `out`, and is false (nothing appended: the frame
// is left to the document reader) otherwise.
Result<std::optional<Event>> decode_document(std::string_view text, const kit::VenueSymbolMap& symbols);
bool decode_hot(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out);

// A futures book change "price,side,size"; nothing when it does not read.
struct LevelChange {
    Decimal price, size;
    Side side = Side::Buy;
};
std::optional<LevelChange> split_level(std::string_view text);

}  // namespace olvane::kucoin
