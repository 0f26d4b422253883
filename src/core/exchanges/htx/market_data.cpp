// Public market data over REST: merged ticker, candles and the step0 book.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/htx/client.hpp"
#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/htx/venue.hpp"

namespace olvane {

namespace {

using nlohmann::json;

std::string_view kline_period(std::string_view interval) {
    static constexpr std::pair<std::string_view, std::string_view> kPeriods[] = {
        {"1m", "1min"}, {"5m", "5min"}, {"15m", "15min"}, {"30m", "30min"},
        {"1h", "60min"}, {"4h", "4hour"}, {"1d", "1day"}, {"1w", "1week"},
    };
    for (const auto& [ours, theirs] : kPeriods)
        if (ours == interval) return theirs;
    return interval;
}

// The market parameter of a market-data query.
kit::ParamList market_query(bool swap, const Symbol& market) {
    if (swap) return {{"contract_code", htx::contract_code(market)}};
    return {{"symbol", htx::spot_symbol(market)}};
}

}  // namespace

Result<Ticker> HtxClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply, public_get(htx::kTicker.of(market_kind), market_query(swap(), market)));
    const json* tick = kit::member(reply.root(), "tick");
    if (tick == nullptr) return ExchangeError::deserialization("missing tick");
    return htx::parse_tick(reply.root(), *tick, market, kit::ReadContext{&reply}, htx::TickerFields::Required);
}

Result<std::vector<Candle>> HtxClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                     std::uint32_t limit) {
    kit::ParamList query = market_query(swap(), market);
    query.emplace_back("period", std::string(kline_period(interval)));
    query.emplace_back("size", std::to_string(limit));
    OLV_TRY(std::vector<Candle> candles,
            call_read({HttpMethod::Get, std::string(htx::kKlines.of(market_kind)), kit::encode_query(query), {},
                       kit::Auth::Public},
                      htx::scan_kline_reply, htx::klines_from_document));
    // Oldest first, whichever way the reply lists them: spot lists the
    // newest first, and the swaps' order is not one to rely on.
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candle& a, const Candle& b) { return a.timestamp() < b.timestamp(); });
    return candles;
}

Result<OrderBookSnapshot> HtxClient::order_book(const Symbol& market, std::uint32_t) {
    // The step0 book carries every level the venue gives; no depth is asked for.
    kit::ParamList query = market_query(swap(), market);
    query.emplace_back("type", "step0");
    return call_read({HttpMethod::Get, std::string(htx::kDepth.of(market_kind)), kit::encode_query(query), {},
                      kit::Auth::Public},
                     [&](std::string_view body) { return htx::scan_book_reply(body, market); },
                     [&](const kit::Document& reply) { return htx::book_from_document(reply, market); });
}

}  // namespace olvane
