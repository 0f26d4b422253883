// Batch and OCO orders, and the futures account: positions, leverage, margin
// mode and the reduce-only close.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kit/venue.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"

namespace olvane {

namespace kucoin {

namespace {

ExchangeError hedge_refusal() { return ExchangeError::unsupported(std::string(kHedgeRefusal)); }

ExchangeError spot_has_no_positions() {
    return ExchangeError::unsupported("KuCoin spot holds balances, not positions; positions live on KuCoin Futures");
}

Result<std::optional<Position>> position_from_raw(const RawKuPosition& raw) {
    if (raw.currentQty == 0) return std::optional<Position>();
    // The one size whose magnitude a signed 64-bit integer cannot hold.
    if (raw.currentQty == std::numeric_limits<std::int64_t>::min())
        return ExchangeError::deserialization("position size of " + raw.symbol + " is out of range");
    Position p;
    p.symbol = symbol_from_contract(raw.symbol);
    p.side = raw.currentQty < 0 ? PositionSide::Short : PositionSide::Long;
    p.quantity = Decimal::from_i64(raw.currentQty < 0 ? -raw.currentQty : raw.currentQty);
    p.entry_price = raw.avgEntryPrice;
    p.mark_price = raw.markPrice;
    p.leverage = raw.realLeverage;
    p.unrealized_pnl = raw.unrealisedPnl;
    p.margin_mode = raw.crossMode ? MarginMode::Cross : MarginMode::Isolated;
    return std::optional<Position>(std::move(p));
}

}  // namespace

}  // namespace kucoin

Result<std::vector<BatchLeg>> KucoinClient::submit_batch(const std::vector<OrderRequest>& legs) {
    using namespace kucoin;
    const bool hedge = futures() && position_mode == PositionMode::Hedge;
    if (legs.empty()) {
        if (hedge) return hedge_refusal();
        return std::vector<BatchLeg>{};
    }
    if (!futures() && std::any_of(legs.begin(), legs.end(), [](const OrderRequest& r) { return r.reduce_only; }))
        return kit::unsupported_feature(caps.display, "reduce_only on a spot order",
                                        "spot holds balances, not positions, and has none to reduce");
    if (futures()) return hedge ? hedge_refusal() : ExchangeError::unsupported(std::string(kMultiIsSpot));
    // The request names one market for all legs; a leg of another market
    // would be placed on the first leg's.
    for (const OrderRequest& leg : legs) {
        if (!(leg.market == legs.front().market))
            return ExchangeError::invalid_order("every leg of a KuCoin batch must name the same market");
    }

    // The multi-order endpoint takes plain legs only: a stop leg goes to the
    // stop book on its own, as a single stop order does.
    std::vector<BatchLeg> out(legs.size(), BatchLeg(kit::unanswered_leg()));
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (is_stop(legs[i].type)) {
            out[i] = submit_order(legs[i]);
        } else {
            plain.push_back(i);
        }
    }
    if (plain.empty()) return out;

    nlohmann::json list = nlohmann::json::array();
    for (const std::size_t i : plain) list.push_back(order_body(legs[i], legs[i].client_order_id.value_or("")));
    nlohmann::json body = nlohmann::json::object();
    body["orderList"] = std::move(list);
    body["symbol"] = rest_market_id(legs.front().market);
    OLV_TRY(std::string text, dump(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, kMultiOrder, {}, std::move(text)));
    OLV_TRY(MultiBatch batch, read_multi_batch(reply));

    // The venue answers the legs in the order sent; a leg past its answer
    // stays unanswered.
    for (std::size_t k = 0; k < std::min(plain.size(), batch.data.size()); ++k) {
        const OrderRequest& leg = legs[plain[k]];
        const MultiResult& entry = batch.data[k];
        std::string id = !entry.orderId.empty() ? entry.orderId : entry.id;
        if (entry.status == "fail" || (id.empty() && entry.status.empty())) {
            const std::string why = entry.failMsg.empty() ? std::string("order rejected in batch") : entry.failMsg;
            out[plain[k]] = ExchangeError::order_rejected("batch", why);
            continue;
        }
        const std::string client_id = leg.client_order_id.value_or("");
        if (id.empty()) id = id_by_client_id(leg.market, client_id, false);
        out[plain[k]] = kit::accepted_order(leg, std::move(id), client_id);
    }
    return out;
}

Result<std::vector<Order>> KucoinClient::submit_oco(const OcoRequest& r) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    // The venue takes no OCO order without a client id.
    std::string client_id;
    if (r.list_client_order_id) {
        client_id = *r.list_client_order_id;
    } else {
        OLV_TRY(client_id, next_client_id());
    }
    nlohmann::json body = nlohmann::json::object();
    body["clientOid"] = client_id;
    body["limitPrice"] = kit::decimal_text(r.stop_limit_price ? *r.stop_limit_price : r.stop_price);
    body["price"] = kit::decimal_text(r.price);
    body["side"] = side_text(r.side);
    body["size"] = kit::decimal_text(r.quantity);
    body["stopPrice"] = kit::decimal_text(r.stop_price);
    body["symbol"] = rest_market_id(r.symbol);
    OLV_TRY(std::string text, dump(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, kOco, {}, std::move(text)));
    OLV_TRY(PlaceResult placed, read_place_result(reply));
    return std::vector<Order>{kit::accepted_oco(r, std::move(placed.orderId), client_id)};
}

Result<std::vector<Position>> KucoinClient::positions(const std::optional<Symbol>& market) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kPositions));
    OLV_TRY(std::vector<RawKuPosition> raw, read_positions(reply));
    const std::optional<std::string> wanted = market ? std::optional<std::string>(contract_id(*market)) : std::nullopt;
    std::vector<Position> out;
    for (const RawKuPosition& entry : raw) {
        if (wanted && entry.symbol != *wanted) continue;
        OLV_TRY(std::optional<Position> p, position_from_raw(entry));
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

// Leverage travels with each futures order; nothing is sent here.
Status KucoinClient::apply_leverage(const Symbol&, std::uint32_t value) {
    OLV_CHECK(ensure_routed());
    leverage = value;
    return {};
}

Status KucoinClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    nlohmann::json body = nlohmann::json::object();
    body["marginMode"] = mode == MarginMode::Cross ? "CROSS" : "ISOLATED";
    body["symbol"] = contract_id(market);
    OLV_TRY(std::string text, dump(body));
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Post, kMarginMode, {}, std::move(text)));
    (void)reply;
    return {};
}

Result<Order> KucoinClient::close_position(const Symbol& market) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    if (position_mode == PositionMode::Hedge) return hedge_refusal();
    OLV_TRY(std::vector<Position> held, positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(held), market));
    return place_order(close);
}

}  // namespace olvane
