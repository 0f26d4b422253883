// Helpers shared by the HTX client's source files: market ids, the signed
// texts, JSON bodies and the ping answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane::htx {

// The venue's name in texts.
inline constexpr std::string_view kVenue = kCapabilities.display;

// btcusdt: base and quote joined, lower case.
std::string spot_symbol(const Symbol& market);
// BTC-USDT: base, a dash, quote.
std::string contract_code(const Symbol& market);
// btcusdt -> BTC/USDT by the quote suffixes the venue lists (lower case only);
// an id without one keeps the whole id as base and an empty quote.
Symbol split_spot_symbol(std::string_view id);
// BTC-USDT -> BTC/USDT at the first dash; without one the whole text is the base.
Symbol split_contract_code(std::string_view code);
// The market id inside a stream topic for this client's market kind.
std::string topic_id(MarketKind kind, const Symbol& market);

// "2023-11-14T22:13:20": the UTC time of `ms`, seconds only, no zone.
std::string timestamp_text(std::int64_t ms);
// Standard Base64 HMAC-SHA256 of the four signed lines: method, host, path, query.
std::string signature(std::string_view secret, std::string_view method, std::string_view host,
                      std::string_view path, std::string_view query);

// A JSON value as the compact text a request carries; a caller text that is
// not UTF-8 is refused as an invalid order.
Result<std::string> json_text(const nlohmann::json& value);

// An id as the venue writes it: a non-negative JSON integer in decimal, a JSON
// text unchanged, anything else the empty text.
std::string id_text(const nlohmann::json* value);
// The venue's words on an outcome: the first of `keys` that holds a
// non-empty text (v5 replies write "message", "msg" or both, one of them
// null), else the empty text.
std::string_view first_text(const nlohmann::json& object, std::initializer_list<std::string_view> keys);

// ---- order translation, shared by single and batch orders ----

// The spot order kind ("limit", "ioc", "limit-maker", ...) of a market or
// limit request, or the refusal of what the venue cannot express.
Result<std::string> order_kind(const OrderRequest& request);
// The spot order object of one request (members in key order on the wire).
nlohmann::json spot_order_object(const OrderRequest& request, std::string_view kind, const std::string& account);
// The id of a placed spot order: the venue's (a text, or a number in its
// digits); without one, the request's client order id where that cannot be
// taken for an order number; else empty.
std::string placed_spot_id(const nlohmann::json* id, const OrderRequest& request);
// The Order a placement reports: the request's fields, status New.
Order placed_order(const OrderRequest& request, std::string id, bool with_client_id);
// The number of contracts of a swap quantity: a whole number, or InvalidOrder.
Result<std::int64_t> contract_count(const Decimal& quantity);
// The swap order object of one market or limit request (a single order, or
// one leg of a batch), in the position mode of the client; or the refusal
// of what the venue cannot express. No leverage: the contract's at the venue.
Result<nlohmann::json> swap_order_object(const OrderRequest& request, PositionMode mode);
// The client order id a swap order is sent with: the request's, as the
// digits of a whole number from 1 up (InvalidOrder for any other text);
// none when the request has none.
Result<std::optional<std::string>> swap_client_id(const OrderRequest& request);
// "both" in one-way mode; in hedge mode the side of the position the order
// opens, or (reduce-only) closes: "long" or "short".
std::string_view position_side_of(const OrderRequest& request, PositionMode mode) noexcept;
// A swap order id must be non-empty and hold no comma.
Status check_swap_order_id(std::string_view id);
// A whole number within the signed 64-bit range: digits, at most a leading "+".
std::optional<std::int64_t> whole_number(std::string_view text);
// Whether `id` can name a plain spot order: the venue numbers them. Any
// other id is a trigger order's clientOrderId.
bool plain_spot_id(std::string_view id) noexcept;

// ---- cancels ----

// An order a cancel request left standing, with the venue's reason where it
// gave one, or the failure of the request that carried it.
struct Refusal {
    std::string id, code, message;
    std::optional<ExchangeError> failure;
};
// What a refusal tells the caller of its order.
ExchangeError refusal_error(const Refusal& refusal);
// Whether a refusal's code is the venue's "no such order" in that book.
bool not_in_book(const Refusal& refusal);

// What every HTX connection asks of the transport: the venue's pings answered
// on arrival.
WsOptions connection_options();

// The answer to a venue ping of any of the three dialects, or none for any
// other frame. Stateless: it runs on the connection's own thread.
std::optional<std::string> answer_ping(std::string_view frame);

}  // namespace olvane::htx
