// Decoding of Binance stream frames (market streams and the user-data stream)
// into events. Stateless; every failure is an error value, never a throw.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::binance {

// One frame: nothing (an acknowledgement, an event type we do not read), one
// event, or the reason the frame could not be read. A combined-stream frame
// {"stream":..,"data":{..}} is read from its "data". The id of a futures
// algo order an update reports is added to `algo_ids` when given.
Result<std::optional<Event>> decode_stream_message(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                   kit::StopOrderIds* algo_ids = nullptr);
// The same event appended to `out` (nothing appended where there is none or
// it fails), the market of the last id the hot reader read kept in `last`
// through a poll.
Status decode_stream_message_into(std::string_view text, const kit::VenueSymbolMap& symbols,
                                  kit::StopOrderIds* algo_ids, std::vector<Event>& out, kit::LastMarket& last);

// The two readers behind it. The document reader reads every frame; the hot
// reader reads only well-formed trades and depth updates it is sure of,
// appending their event to `out`, and is false (nothing appended: the frame
// is left to the document reader) otherwise.
Result<std::optional<Event>> decode_stream_document(std::string_view text, const kit::VenueSymbolMap& symbols,
                                                    kit::StopOrderIds* algo_ids = nullptr);
// The market of the last id it read is kept in `last` where one is given.
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& out,
                      kit::LastMarketArg last = {});

// "BUY" / "SELL", exactly.

// The order of an executionReport (spot) or the "o" object of an
// ORDER_TRADE_UPDATE (futures).
Result<Order> order_update(Symbol symbol, const nlohmann::json& payload, bool futures);

// The order of an ALGO_UPDATE's "o" object (a futures conditional order):
// its algo id, client algo id and kind, and once triggered the fill of the
// order it placed.
Result<Order> algo_update(const nlohmann::json& payload);

// The balances of an outboundAccountPosition (free "f", locked "l") or of an
// ACCOUNT_UPDATE's "a" object (free "wb", no locked key).
Result<std::vector<Balance>> balance_update(const nlohmann::json& object, std::string_view free_key,
                                            std::optional<std::string_view> locked_key);
// One element of "B".
Result<Balance> balance_entry(const nlohmann::json& element, std::string_view free_key,
                              std::optional<std::string_view> locked_key);

}  // namespace olvane::binance
