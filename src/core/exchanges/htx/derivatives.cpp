// The cross-margin linear swaps' account: positions, leverage, margin mode
// and the reduce-only close.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/htx/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

using nlohmann::json;

}  // namespace

// Without a market the query carries no contract filter. The result is all or nothing: a failed
// request or one unreadable row returns an error, while an empty list is a success. close_position
// relies on this call for the position it closes.
Result<std::vector<Position>> HtxClient::positions(const std::optional<Symbol>& market) {
    kit::ParamList query;
    if (market) query.emplace_back("contract_code", htx::contract_code(*market));
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Get, htx::kSwapPositions, query));
    const json* data = kit::member(reply.root(), "data");
    std::vector<Position> out;
    // This test must come before the array check: a JSON null is not an array, so an account with
    // nothing open would otherwise be reported as a malformed reply. An absent "data" is still an
    // error.
    if (data != nullptr && data->is_null()) return out;  // no position open
    if (data == nullptr || !data->is_array()) return ExchangeError::deserialization("missing position data");
    out.reserve(data->size());
    for (const json& row : *data) {
        // One row that fails to parse ends the whole call, so a caller does not take a partial
        // list for the full set of positions.
        OLV_TRY(Position p, htx::parse_position(row, kit::ReadContext{&reply}));
        out.push_back(std::move(p));
    }
    return out;
}

Status HtxClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    // The contract's leverage at the venue, which every later order on it
    // takes: orders carry none of their own.
    OLV_TRY(std::string body, htx::json_text(json{{"contract_code", htx::contract_code(market)},
                                                  {"lever_rate", leverage},
                                                  {"margin_mode", htx::kSwapMarginMode}}));
    // Nothing is read from the reply; success means only that signed_request returned no error.
    OLV_TRY(kit::Document reply, signed_request(HttpMethod::Post, htx::kSwapLeverage, {}, std::move(body)));
    return {};
}

// Nothing is sent to the venue: Cross is already what the requests here use, so asking for it
// succeeds at once, and the symbol plays no part.
Status HtxClient::set_margin_mode(const Symbol&, MarginMode mode) {
    if (mode == MarginMode::Cross) return {};
    return ExchangeError::unsupported(
        "HTX linear-swap binding uses the cross-margin family; isolated is not switchable per-symbol");
}

// Lists the market's positions, derives the closing order from them, then posts to the venue's
// close endpoint. The derived order itself is not sent: its side picks the position in hedge mode,
// and its fields fill the Order returned.
Result<Order> HtxClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> open, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    // The venue closes the whole position at market, by its side; the order
    // is named, so that it can be found again.
    OLV_TRY(std::string client_id, next_client_id());
    // The closing side is opposite to the position: in hedge mode a Sell closes the "long" and a
    // Buy the "short". In one-way mode the side is not consulted.
    const std::string_view side = position_mode != PositionMode::Hedge ? "both"
                                  : close.side == Side::Sell          ? "long"
                                                                      : "short";
    OLV_TRY(std::string body, htx::json_text(json{{"client_order_id", client_id},
                                                  {"contract_code", htx::contract_code(market)},
                                                  {"margin_mode", htx::kSwapMarginMode},
                                                  {"position_side", side}}));
    // The result is kept instead of passed through OLV_TRY because the failures are told apart
    // below.
    Result<kit::Document> reply = signed_request(HttpMethod::Post, htx::kSwapClosePosition, {}, std::move(body));
    if (!reply) {
        // Set before close_told so that the order it receives carries the id that was sent.
        close.client_order_id = client_id;
        if (reply.error().outcome_unknown()) return close_told(std::move(reply).error(), close);
        // The position went between the listing and the close.
        if (reply.error().code() == htx::kNoPositionCode)
            return ExchangeError::not_found("no open position for " + market.to_string());
        return std::move(reply).error();
    }
    // {"code":200,"data":{"client_order_id":"1700000000001","order_id":1551218221863182336},...}
    const json* data = kit::member(reply.value().root(), "data");
    if (data == nullptr || !data->is_object()) return ExchangeError::deserialization("missing order data");
    std::string id = htx::swap_id(kit::member(*data, "order_id"), kit::ReadContext{&reply.value()});
    if (id.empty()) return ExchangeError::deserialization("missing order id");
    // Copied here because the next line moves client_id away.
    close.client_order_id = client_id;
    return kit::accepted_order(close, std::move(id), std::move(client_id));
}

}  // namespace olvane
