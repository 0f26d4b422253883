// The futures account: positions, leverage, margin mode and the reduce-only
// close.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kucoin/client.hpp"
#include "core/exchanges/kucoin/internal.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace kucoin {

namespace {

ExchangeError spot_has_no_positions() {
    return ExchangeError::unsupported("KuCoin spot holds balances, not positions; positions live on KuCoin Futures");
}

// Turns the venue's signed size into a side and a positive quantity: -3 becomes Short with
// quantity 3. A size of zero gives no position, which is a normal result and not an error.
Result<std::optional<Position>> position_from_raw(const RawKuPosition& raw) {
    if (raw.currentQty == 0) return std::optional<Position>();
    // The one size whose magnitude a signed 64-bit integer cannot hold.
    if (raw.currentQty == std::numeric_limits<std::int64_t>::min())
        return ExchangeError::deserialization("position size of " + raw.symbol + " is out of range");
    Position p;
    // The symbol is rebuilt from the contract id, so a contract with an unlisted quote is still
    // reported, with an empty quote.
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

// Asks for the account's positions without naming a market and filters the reply here, so a market
// with nothing open gives an empty list and no error.
Result<std::vector<Position>> KucoinClient::positions(const std::optional<Symbol>& market) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, kPositions));
    OLV_TRY(std::vector<RawKuPosition> raw, read_positions(reply));
    // The filter is turned into a contract id once, and raw ids are compared with it: BTC/USDT is
    // matched as "XBTUSDTM".
    const std::optional<std::string> wanted = market ? std::optional<std::string>(contract_id(*market)) : std::nullopt;
    std::vector<Position> out;
    for (const RawKuPosition& entry : raw) {
        // Skipping comes before conversion, so an out-of-range size in another contract cannot
        // fail a query for this one.
        if (wanted && entry.symbol != *wanted) continue;
        OLV_TRY(std::optional<Position> p, position_from_raw(entry));
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

// Leverage travels with each futures order; nothing is sent here.
Status KucoinClient::apply_leverage(const Symbol&, std::uint32_t value) {
    OLV_CHECK(ensure_routed());
    // The client holds one value, not one per market, so the latest call applies to the futures
    // orders that follow, whatever market was named.
    leverage = value;
    return {};
}

// {"symbol":"XBTUSDTM","marginMode":"ISOLATED"}, answered with the mode the
// contract has now: {"code":"200000","data":{"symbol":"XBTUSDTM","marginMode":"ISOLATED"}}.
Status KucoinClient::set_margin_mode(const Symbol& market, MarginMode mode) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    // Both choices are string literals, so the view stays valid when the reply handler below
    // captures it by value.
    const std::string_view wanted = mode == MarginMode::Cross ? "CROSS" : "ISOLATED";
    nlohmann::json body = nlohmann::json::object();
    body["marginMode"] = wanted;
    body["symbol"] = contract_id(market);
    OLV_TRY(std::string text, dump(body));
    // The request is built by hand because signed_call would only return the document, while here
    // the reply must also be judged before the call counts as a success.
    kit::RestRequest request{HttpMethod::Post, std::string(kMarginMode), {}, std::move(text), kit::Auth::Signed};
    // The envelope is checked first, so a venue error is returned as such and the mode is compared
    // only in a successful reply.
    return exchange(std::move(request), [this, wanted](const HttpResponse& response) -> Status {
        OLV_TRY(kit::Document reply, check_reply(response));
        // A success that names another mode has not switched it.
        const nlohmann::json* data = kit::member(reply.root(), "data");
        // Only a text naming a different mode is a failure: asking for CROSS and reading ISOLATED
        // returns an error. A reply without `data`, or without a text in marginMode, is accepted
        // on its success code.
        const nlohmann::json* now = data != nullptr ? kit::member(*data, "marginMode") : nullptr;
        if (now != nullptr && now->is_string() && now->get_ref<const std::string&>() != wanted)
            return ExchangeError::venue("changeMarginMode", "margin mode not set: the venue answered " +
                                                                quoted(now->get_ref<const std::string&>()));
        return {};
    });
}

// Reads the position, derives the closing order from it and places that order. The spot and hedge
// refusals come first, so neither case costs a request.
Result<Order> KucoinClient::close_position(const Symbol& market) {
    using namespace kucoin;
    OLV_CHECK(ensure_routed());
    if (!futures()) return spot_has_no_positions();
    if (position_mode == PositionMode::Hedge) return hedge_refusal();
    // The position is fetched anew on each call, so the order is built from what the venue reports
    // now and not from a size kept in the client.
    OLV_TRY(std::vector<Position> held, positions(market));
    // An error here ends the call before any order is sent.
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(held), market));
    return place_order(close);
}

}  // namespace olvane
