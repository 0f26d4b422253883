// Helpers shared by the source files of both Gate clients.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/exchanges/gate/venue.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane::gate {

// The venue's name in texts.
inline constexpr std::string_view kVenue = kCapabilities.display;

// Base, "_", quote: BTC/USDT -> BTC_USDT (spot pair and futures contract alike).
std::string pair_text(const Symbol& market);
// The pair as a path segment, percent-encoded.
std::string pair_segment(const Symbol& market);


// ---- market data queries ----

// The query that names a market, under the API's key (kMarketKey):
// currency_pair=BTC_USDT, contract=BTC_USDT.
std::string market_query(std::string_view key, const Symbol& market);
// The candle query: the market, the interval (1w as the venue writes it,
// 7d) and the limit.
std::string candle_query(std::string_view key, const Symbol& market, const std::string& interval,
                         std::uint32_t limit);
// The book query: the market, the depth, and the update id asked for.
std::string book_query(std::string_view key, const Symbol& market, std::uint32_t depth);
// NotFound "no ticker for <market>".
ExchangeError no_ticker(const Symbol& market);

// The order text ("text") of a client order id: the id when it begins with
// "t-", else "t-" and the id.
std::string order_text(std::string_view client_order_id);

// Compact JSON text; a caller text that is not UTF-8 is refused rather than sent.
template <class Json>
Result<std::string> dump_json(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return ExchangeError::invalid_order("order and market texts must be valid UTF-8");
    }
}

// A limit order's time in force: "poc" for a post-only GTC order, "ioc",
// "fok"; none for a plain GTC order. Post-only with another time in force is
// refused: "poc" is itself one.
Result<std::optional<std::string_view>> limit_time_in_force(const OrderRequest& r);
// The time in force of the order a trigger places: the venue takes "gtc" and
// "ioc" there, and no post-only; a stop asked for otherwise is refused rather
// than placed as another order.
Result<std::string_view> trigger_time_in_force(const OrderRequest& r);

// The whole contracts of a futures quantity: InvalidOrder naming the
// quantity when it has a fraction or more contracts than an order can hold.
Result<std::int64_t> whole_contracts(const Decimal& quantity);

// The venue's keep-alive text: {"time":<seconds>,"channel":"<channel>"}.
std::string ping_text(std::string_view channel, std::int64_t seconds);

// A stream subscription, members in the order the venue documents: time,
// channel, event, payload.
nlohmann::ordered_json subscribe_message(std::int64_t seconds, std::string_view channel,
                                         const nlohmann::json& payload);

// A reply member's id: a JSON text as it is, any other value as its compact
// JSON text; none when absent.
std::optional<std::string> id_text(const nlohmann::json& object, std::string_view key);

// The error a venue label and message stand for under the error table.
ExchangeError label_error(std::string_view label, std::string_view message, const HttpResponse* response = nullptr);

// The text of a refused batch element: "message", else "detail", else
// "label" (the first present, when it is text), else `fallback`.
std::string refusal_text(const nlohmann::json& element, std::string_view fallback);

}  // namespace olvane::gate
