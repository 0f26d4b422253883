// Decoding of HTX stream frames into events: the market streams (trades,
// step0 books, tickers), the spot account stream's pushes and the swap
// notification stream. Stateless; every failure is an error value.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/symbols.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::htx {

// A frame of a market connection or of the spot account connection; no
// events for acknowledgements, pings and channels this reader does not know.
Result<std::vector<Event>> decode_market_document(std::string_view text, const kit::VenueSymbolMap& symbols);
// The hot reader: well-formed trade and book frames only. Appends their
// events and returns true, or returns false (appending nothing) for every
// frame it is not sure of, which the document reader then reads.
bool decode_hot_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events);
// The hot reader, else the document reader; a frame that does not decode adds nothing.
void decode_market_frame(std::string_view text, const kit::VenueSymbolMap& symbols, std::vector<Event>& events);

// A frame of the swaps' notification connection: the pushes ("op":"notify")
// of the orders, account and algo_orders topics; no events for the
// authentication and subscription answers, pings and other topics.
Result<std::vector<Event>> decode_swap_private(std::string_view text);

// The "data" of a spot order push. A market buy, sized in the quote, reads
// as none bought (its pushes never carry the base bought so far).
Result<Order> parse_stream_order(const nlohmann::json& data, const kit::ReadContext& ctx);
// The "data" of a spot balance push.
Result<Balance> parse_stream_balance(const nlohmann::json& data, const kit::ReadContext& ctx);
// The "data" of a spot trigger order's own push (eventType "trigger": its
// trigger failed; "deletion": cancelled before its trigger): the order is
// named by its clientOrderId. The push names neither kind nor size: it reads
// as a stop-limit order of size 0 (the id is what the caller matches on).
Result<Order> parse_stream_algo_order(const nlohmann::json& data, const kit::ReadContext& ctx);
// One order of an orders push (its "data"), its market from its
// "contract_code"; none when it names no market or order id, or a state this
// reader does not know. A side or size that does not read fails.
Result<std::optional<Order>> parse_swap_notify_order(const nlohmann::json& record, const kit::ReadContext& ctx);
// One entry of an algo_orders push; none without a market or an id.
Result<std::optional<Order>> parse_trigger_notify(const nlohmann::json& entry, const kit::ReadContext& ctx);

}  // namespace olvane::htx
