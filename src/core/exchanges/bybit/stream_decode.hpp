// Decoding of Bybit's public and private stream frames into events.
// Every failure is an error value, never a throw.
#pragma once

#include <string_view>
#include <vector>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::bybit {

// One frame: its events (none for answers, pongs and topics not read), or
// the reason it could not be read. A frame gives all of its events or none.
// `tickers` holds the last ticker of each market for the deltas.
Result<std::vector<Event>> decode_frame(std::string_view text, const kit::VenueSymbolMap& symbols,
                                        TickerCache& tickers);

// The document reader, which reads every frame.
Result<std::vector<Event>> decode_frame_document(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                 TickerCache& tickers);
// The hot reader: well-formed trade and book frames only. Appends their
// events and answers true; answers false and appends nothing for any frame
// it is not sure of, which is left to the document reader.
// The market of the last venue id is kept in `last` where one is given (one
// for a poll's frames).
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out,
                      kit::LastMarketArg last = {});

}  // namespace olvane::bybit
