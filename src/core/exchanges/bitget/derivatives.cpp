// Positions, leverage, margin mode and the reduce-only close, always on the
// USDT-M futures endpoints.
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

namespace {

// The body every account setting carries, keys sorted by the writer.
nlohmann::json setting_body(const Symbol& market) {
    nlohmann::json body = nlohmann::json::object();
    body["marginCoin"] = bitget::kMarginCoin;
    body["productType"] = bitget::kProductType;
    body["symbol"] = bitget::market_id(market);
    return body;
}

}  // namespace

Result<std::vector<Position>> BitgetClient::positions(const std::optional<Symbol>& market) {
    OLV_TRY(kit::Document reply,
            signed_call(HttpMethod::Get, bitget::kPositions,
                        kit::encode_query({{"productType", std::string(bitget::kProductType)},
                                           {"marginCoin", std::string(bitget::kMarginCoin)}})));
    OLV_TRY(std::vector<bitget::RawPosition> rows,
            bitget::read_positions(data_of(reply), kit::ReadContext{&reply, false}));
    const std::string wanted = market ? bitget::market_id(*market) : std::string();
    std::vector<Position> out;
    for (const bitget::RawPosition& row : rows) {
        if (market && row.symbol != wanted) continue;
        OLV_TRY(std::optional<Position> position, bitget::position_from_raw(row));
        if (position) out.push_back(std::move(*position));
    }
    return out;
}

Status BitgetClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    nlohmann::json body = setting_body(market);
    body["leverage"] = std::to_string(leverage);
    // Isolated margin in hedge mode keeps a leverage for each side, and the
    // venue takes it only with the side named: both are set.
    const auto send = [&]() -> Status {
        OLV_TRY(std::string text, bitget::request_text(body));
        OLV_CHECK(signed_call(HttpMethod::Post, bitget::kSetLeverage, {}, std::move(text)));
        return {};
    };
    if (position_mode != PositionMode::Hedge || margin_mode != MarginMode::Isolated) return send();
    for (const std::string_view side : {"long", "short"}) {
        body["holdSide"] = side;
        OLV_CHECK(send());
    }
    return {};
}

Status BitgetClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    nlohmann::json body = setting_body(market);
    body["marginMode"] = mode == MarginMode::Isolated ? "isolated" : "crossed";
    OLV_TRY(std::string text, bitget::request_text(body));
    OLV_CHECK(signed_call(HttpMethod::Post, bitget::kSetMarginMode, {}, std::move(text)));
    // Later futures orders carry the mode the account now has.
    margin_mode = mode;
    return {};
}

Result<Order> BitgetClient::close_position(const Symbol& market) {
    OLV_TRY(std::vector<Position> held, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(held), market));
    return place_order(close);
}

}  // namespace olvane
