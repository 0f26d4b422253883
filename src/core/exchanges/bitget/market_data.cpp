// Public market data over REST: ticker, candles and the order book.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/internal.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bitget/venue.hpp"

namespace olvane {

namespace {

std::string granularity(std::string_view interval, MarketKind kind) {
    // The same interval can have a different text on spot and futures, hence the lookup by market
    // kind. An interval missing from the table is sent as the caller wrote it, which leaves the
    // verdict to the venue.
    for (const bitget::Granularity& g : bitget::kGranularities)
        if (g.interval == interval) return std::string(g.text.of(kind));
    return std::string(interval);
}

using bitget::in;

}  // namespace

Result<Ticker> BitgetClient::ticker(const Symbol& market) {
    kit::ParamList params{{"symbol", bitget::market_id(market)}};
    // The futures endpoints are told the product type; a spot request goes out with the symbol
    // alone.
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    OLV_TRY(kit::Document reply, public_call(bitget::kTicker.of(market_kind), kit::encode_query(params)));
    OLV_TRY(std::vector<bitget::RawTicker> rows, bitget::read_tickers(data_of(reply), in(reply)));
    // A successful reply can still hold no rows, and front() on an empty list would be undefined.
    // The first row is the one used, with the caller's market handed along as its symbol.
    if (rows.empty()) return ExchangeError::not_found("no ticker for " + market.to_string());
    return bitget::ticker_from_raw(rows.front(), market);
}

Result<std::vector<Candle>> BitgetClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                       std::uint32_t limit) {
    kit::ParamList params{{"symbol", bitget::market_id(market)},
                          {"granularity", granularity(interval, market_kind)},
                          {"limit", std::to_string(limit)}};
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    // Two readers for one reply: the scan works on the raw bytes, the lambda on the parsed
    // document. A change to how candles are read has to be made in both, or the result would
    // depend on which one ran.
    return call_read({HttpMethod::Get, std::string(bitget::kCandles.of(market_kind)), kit::encode_query(params), {},
                      kit::Auth::Public},
                     bitget::scan_candle_reply,
                     [](const kit::Document& reply) { return bitget::candles_from_data(data_of(reply)); });
}

Result<OrderBookSnapshot> BitgetClient::order_book(const Symbol& market, std::uint32_t depth) {
    kit::ParamList params{{"symbol", bitget::market_id(market)}};
    if (futures()) params.emplace_back("productType", bitget::kProductType);
    params.emplace_back("limit", std::to_string(depth));
    OLV_TRY(OrderBookSnapshot book,
            call_read({HttpMethod::Get, std::string(bitget::kBook.of(market_kind)), kit::encode_query(params), {},
                       kit::Auth::Public},
                      bitget::scan_book_reply,
                      [](const kit::Document& reply) { return bitget::book_from_data(data_of(reply), reply); }));
    // Neither reader is given the market, so the symbol is filled in here, once the book has been
    // read.
    book.symbol = market;
    return book;
}

}  // namespace olvane
