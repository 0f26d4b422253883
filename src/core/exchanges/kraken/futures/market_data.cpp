// Public Kraken Futures market data over REST: ticker, candles and order book.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/futures/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"

namespace olvane {

using nlohmann::json;

// No market is sent: the reply lists the tickers of many products, and the first one whose symbol
// matches is used.
Result<Ticker> KrakenFuturesClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesTickers, {}, kit::Auth::Public));
    const kit::ReadContext ctx{&reply};
    const json* tickers = kit::member(reply.root(), "tickers");
    const json* entry = nullptr;
    if (tickers != nullptr && tickers->is_array()) {
        for (const json& element : *tickers) {
            const json* symbol = kit::member(element, "symbol");
            if (symbol != nullptr && symbol->is_string() &&
                kraken::same_product(symbol->get_ref<const std::string&>(), market)) {
                // This points into reply, so the document must stay alive until the last field
                // below has been read.
                entry = &element;
                break;
            }
        }
    }
    if (entry == nullptr) return ExchangeError::not_found("no ticker for " + market.to_string());
    Ticker t;
    t.symbol = market;
    // A market without trades has no last price ("last" null or left out):
    // the mark price stands in. A last price that is there must read.
    const json* last = kit::member(*entry, "last");
    // With "last" null and "markPrice" 64000.5 the ticker's last is 64000.5. A "last" that is
    // present but unreadable counts as traded, so it gives an error and not the mark price.
    const bool traded = last != nullptr && !last->is_null();
    OLV_TRY(t.last, kit::number_member(*entry, traded ? "last" : "markPrice", ctx));
    OLV_TRY(t.bid, kit::optional_decimal_field(*entry, "bid", ctx));
    OLV_TRY(t.ask, kit::optional_decimal_field(*entry, "ask", ctx));
    OLV_TRY(t.volume, kit::optional_quantity_field(*entry, "vol24h", ctx));
    // The time of the last trade; a market without trades has none.
    const json* last_time = kit::member(*entry, "lastTime");
    // Null and left out are treated alike and keep the ticker's initial timestamp; a time that is
    // there but does not read fails the call.
    if (last_time != nullptr && !last_time->is_null()) {
        OLV_TRY(t.timestamp, kraken::utc_time(*entry, "lastTime"));
    }
    return t;
}

Result<std::vector<Candle>> KrakenFuturesClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                              std::uint32_t limit) {
    const kraken::Interval* step = kraken::find_interval(interval);
    // An unknown interval ends here, before step is dereferenced for the path and before anything
    // is sent.
    if (step == nullptr) return kraken::interval_refusal(interval, "Kraken Futures");
    // The product and resolution are parts of the path, not parameters, so the product is
    // percent-encoded here. BTC/USDT gives PF_XBTUSD, then a slash and the resolution text.
    const std::string path = std::string(kraken::kFuturesCharts) + kit::percent_encode(kraken::futures_symbol(market)) +
                             "/" + std::string(step->futures_resolution);
    // Two readers are passed for the same reply, one for the raw body and one for the parsed
    // document. A change in how candles are read has to be made in both, or the result would
    // depend on which one ran.
    OLV_TRY(std::vector<Candle> candles,
            call_read(kraken::form_request(HttpMethod::Get, path, {}, kit::Auth::Public), kraken::scan_futures_candles,
                      kraken::futures_candles_from_document));
    // The limit is not part of the request, so it is applied to the reply: of 500 candles with a
    // limit of 100, the latest 100 stay.
    kraken::keep_latest(candles, limit);
    return candles;
}

Result<OrderBookSnapshot> KrakenFuturesClient::order_book(const Symbol& market, std::uint32_t) {
    // The venue answers with the whole book, whatever the depth.
    OLV_TRY(OrderBookSnapshot book,
            call_read(kraken::form_request(HttpMethod::Get, kraken::kFuturesOrderBook,
                                           {{"symbol", kraken::futures_symbol(market)}}, kit::Auth::Public),
                      kraken::scan_futures_book, [](const kit::Document& reply) -> Result<OrderBookSnapshot> {
                          const kit::ReadContext ctx{&reply};
                          const json* levels = kit::member(reply.root(), "orderBook");
                          // A missing book is an error, so that it is not mistaken for a market
                          // with no bids or asks.
                          if (levels == nullptr) return kraken::fail("missing orderBook");
                          OrderBookSnapshot read;
                          OLV_TRY(read.bids, kraken::depth_levels(kit::member(*levels, "bids"), ctx));
                          OLV_TRY(read.asks, kraken::depth_levels(kit::member(*levels, "asks"), ctx));
                          return read;
                      }));
    // Neither reader is given the market, so the symbol is set afterwards, in the caller's own
    // form: BTC/USDT stays so although the product is PF_XBTUSD.
    book.symbol = market;
    return book;
}

}  // namespace olvane
