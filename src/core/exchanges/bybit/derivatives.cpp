// Positions, leverage, margin mode and the reduce-only close.
#include <string>
#include <utility>

#include "core/exchanges/bybit/client.hpp"
#include "core/exchanges/bybit/internal.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/bybit/venue.hpp"
#include "core/exchanges/kit/values.hpp"

namespace olvane {

Result<std::vector<Position>> BybitClient::held_positions(const std::optional<Symbol>& market) const {
    kit::ParamList params{{"category", std::string(category())}};
    if (market) {
        params.emplace_back("symbol", bybit::market_id(*market));
    } else {
        params.emplace_back("settleCoin", bybit::kSettleCoin);
    }
    params.emplace_back("limit", bybit::kPositionPageLimit);
    std::vector<Position> out;
    OLV_CHECK(signed_pages(bybit::kPositionList, params, [&](const kit::Document& reply) -> Result<std::string> {
        OLV_TRY(bybit::PositionList page, bybit::read_position_list(bybit::result_of(reply), {&reply, true}));
        for (const bybit::RawPosition& raw : page.list) {
            OLV_TRY(std::optional<Position> position, bybit::position_from_raw(raw));
            if (position) out.push_back(std::move(*position));
        }
        return page.list.empty() ? std::string() : std::move(page.nextPageCursor);
    }));
    return out;
}

Result<std::vector<Position>> BybitClient::positions(const std::optional<Symbol>& market) {
    OLV_TRY(std::vector<Position> out, held_positions(market));
    if (out.empty()) return out;
    // The account's margin mode, read on every call: it may have been
    // switched on the venue's site or by another program since this client
    // last set it.
    OLV_TRY(kit::Document reply, signed_call(HttpMethod::Get, bybit::kAccountInfo, {}));
    OLV_TRY(bybit::AccountInfo info, bybit::read_account_info(bybit::result_of(reply), {&reply, true}));
    OLV_TRY(const MarginMode mode, bybit::account_margin_mode(info.marginMode));
    for (Position& p : out) p.margin_mode = mode;
    return out;
}

Status BybitClient::apply_leverage(const Symbol& market, std::uint32_t leverage) {
    const std::string text = std::to_string(leverage);
    OLV_TRY(kit::Document reply, signed_post(bybit::kSetLeverage, {{"category", category()},
                                                                   {"symbol", bybit::market_id(market)},
                                                                   {"buyLeverage", text},
                                                                   {"sellLeverage", text}}));
    (void)reply;
    return {};
}

Status BybitClient::set_margin_mode(const Symbol&, MarginMode mode) {
    // A unified account's margin mode is the whole account's: the switch
    // changes it for every market, whichever one is named. Portfolio margin
    // is not a mode this client sets.
    const nlohmann::json body{
        {"setMarginMode", mode == MarginMode::Isolated ? bybit::kIsolatedMargin : bybit::kRegularMargin}};
    OLV_TRY(std::string text, bybit::json_text(body, "request texts must be valid UTF-8"));
    kit::RestRequest request{HttpMethod::Post, std::string(bybit::kSetMarginMode), {}, std::move(text),
                             kit::Auth::Signed};
    return exchange(std::move(request), [this](const HttpResponse& response) -> Status {
        // A refusal's reasons (open orders or positions in the way) are in
        // its result, beside the envelope's text; a reply that lists one is
        // a refusal whatever its code.
        Result<kit::Document> checked = check_reply(response);
        const Result<kit::Document> doc = kit::parse_document(response.body, kit::DuplicateKeys::Refuse);
        const std::string why = doc ? bybit::refusal_reasons(bybit::result_of(doc.value())) : std::string();
        if (!checked) {
            ExchangeError error = std::move(checked).error();
            const bool worded =
                error.kind() == ExchangeError::Kind::Venue || error.kind() == ExchangeError::Kind::OrderRejected;
            if (why.empty() || !worded) return error;
            return error.with_texts(error.message() + ": " + why, error.code());
        }
        if (!why.empty()) return ExchangeError::venue("setMarginMode", "margin mode not set: " + why);
        return {};
    });
}

Result<Order> BybitClient::close_position(const Symbol& market) {
    // The close needs no margin mode: the position list alone.
    OLV_TRY(std::vector<Position> open, held_positions(market));
    OLV_TRY(OrderRequest close, kit::closing_order(std::move(open), market));
    return place_order(close);
}

}  // namespace olvane
