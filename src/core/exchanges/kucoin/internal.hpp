// Helpers shared by the KuCoin client's source files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kucoin/records.hpp"
#include "core/traits.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::kucoin {

inline constexpr std::int64_t kNanosPerMilli = 1000000;

// BTC/USDT -> "BTC-USDT" (spot markets, REST and topics).
std::string rest_market_id(const Symbol& market);
// BTC/USDT -> "XBTUSDTM", ETH/USDT -> "ETHUSDTM" (futures contracts).
std::string contract_id(const Symbol& market);
// "XBTUSDTM" -> BTC/USDT; an id without a known quote keeps the whole id
// (less one trailing "M") as base and an empty quote.
Symbol symbol_from_contract(std::string_view id);
// "BTC-USDT" -> BTC/USDT; an id without a separator keeps the whole id as base.
Symbol symbol_from_market_id(std::string_view id);
// A market that may stand in a stream topic: letters and digits only, so
// that no market text can name a second topic ("BTC-USDT,ETH-USDT").
Status check_topic_market(const Symbol& market);

// "buy" / "sell" exactly; Deserialization "unknown side <text>" otherwise.
// The kind of an order the venue reports: "limit" and "market" (spot also
// "limit_stop" and "market_stop"), their stop kinds when a trigger is set
// (`stop` not empty, or `stop_book` for the spot stop book). A type the model
// lacks reads as the nearest kind, limit when the order has a price: one
// such order must not cost the caller a whole listing.
OrderType order_kind(std::string_view type, std::string_view stop, bool priced, bool stop_book = false);
// Whether a spot order is a market order sized by the quote it spends: no
// base size (zero), its funds set. It reads as the base it has traded
// (kit::read_quote_sized), in REST records and stream pushes alike.
bool sized_by_funds(std::string_view type, const Decimal& size, const Decimal& funds);
// A price text that the venue writes as empty, "null" or zero when there is
// none; a negative price fails, naming `field`.
Result<std::optional<Decimal>> optional_price(std::string_view text, std::string_view field);

// Where an order record comes from, which decides how its status reads.
enum class Source : std::uint8_t {
    Record,    // a single order: its "status" where it has one, else "isActive"
    Listing,   // an open-orders listing: resting, whatever the record says
    StopBook,  // the spot stop book: untriggered, so resting
};
// The Order of a REST order record, reported under `symbol`.
Result<Order> order_from_raw(const RawOrder& raw, Symbol symbol, Source source = Source::Record);

// The members an order and a batch leg share (client id, post-only, price,
// side, size as decimal text, self-trade prevention, time in force, type).
nlohmann::json order_body(const OrderRequest& request, const std::string& client_id);
// The compact text of a request body; InvalidOrder when a caller text in it
// is not valid UTF-8.
Result<std::string> dump(const nlohmann::json& body);

// "unsupported" for a hedge-mode futures order: the client sends one-way orders only.
ExchangeError hedge_refusal();

// The stream texts, members in the order the venue documents them: the ping
// and a topic's subscription (`private_channel` for an account topic).
std::string ping_text(std::int64_t id);
std::string subscribe_text(std::int64_t id, const std::string& topic, bool private_channel);

}  // namespace olvane::kucoin
