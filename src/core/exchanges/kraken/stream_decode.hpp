// Decoding of Kraken's stream frames into events, for both clients: the
// public connections of spot and Kraken Futures, the spot private connection
// and the futures private connection. Every failure is an error value.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kraken {

// The last state of each open order a private stream has reported, by venue
// id: the venue's later messages about an order (a cancel, a fill) name only
// its id and what changed. An order leaves it once it is done.
using KnownOrders = std::unordered_map<std::string, Order>;

// One text of a public connection (either API) or of the spot private
// connection: its events, or why it could not be read. `products` maps the
// futures product ids the client subscribed; `known` is the private
// stream's order memory (null where there is none).
Result<std::vector<Event>> decode_ws(std::string_view text, const kit::VenueSymbolMap& products, KnownOrders* known);
// One text of a futures client's private connection.
Result<std::vector<Event>> decode_futures_private(std::string_view text, KnownOrders& known);

// The fast reader of the spot trade and book frames: their events appended
// to `out`, or false (nothing appended) when it is not sure of the frame
// (the frame then goes to decode_ws). `last` keeps the market of the last
// symbol text through a poll where one is given.
bool decode_hot_frame(std::string_view text, std::vector<Event>& out, kit::LastMarketArg last = {});

// A decoded frame's events appended to `out`; a frame that does not read adds
// nothing, and the next one still counts.
void append_decoded(Result<std::vector<Event>> decoded, std::vector<Event>& out);

}  // namespace olvane::kraken
