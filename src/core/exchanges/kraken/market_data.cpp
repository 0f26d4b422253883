// Public market data over REST: ticker, candles and order book, spot and
// Kraken Futures.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/client.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;
using kraken::fail;

// The one member of a spot result keyed by the venue's own pair name
// (XXBTZUSD for XBTUSD): the first, whatever its key.
Result<const json*> first_entry(const json& result) {
    // An array, a null or an object without members ends here, since begin() of an empty object
    // has no value to point at.
    if (!result.is_object() || result.empty()) return fail("empty result");
    // The pointer aims into the caller's reply document and is good just as long as that document
    // lives. The JSON object keeps its keys sorted, so the first is the lowest key, not the one
    // sent first.
    return &result.begin().value();
}

// Element `index` of the array `key` of a spot ticker entry.
Result<Decimal> ticker_value(const json& entry, const char* key, std::size_t index, const kit::ReadContext& ctx) {
    // The size test covers the index itself: asking for v[1] of an array with one element fails as
    // 1 <= 1, with "missing v[1]" as the error.
    const json* values = member(entry, key);
    if (values == nullptr || !values->is_array() || values->size() <= index)
        return fail(std::string("missing ") + key + "[" + std::to_string(index) + "]");
    return kit::number_value((*values)[index], ctx);
}

// The day's volume, v[1]: a quantity, named in its errors.
Result<Decimal> ticker_volume(const json& entry, const kit::ReadContext& ctx) {
    const json* values = member(entry, "v");
    // The same test fails again inside ticker_value, which is called here for its "missing v[1]"
    // error and not for a value.
    if (values == nullptr || !values->is_array() || values->size() <= 1) return ticker_value(entry, "v", 1, ctx);
    OLV_TRY(const Decimal volume, kit::in_field(kit::number_value((*values)[1], ctx), "v"));
    return kit::checked_quantity(volume, "v");
}

// A candle interval neither API offers would come back as candles of another
// length: it is refused instead.
Result<const kraken::Interval*> interval_of(std::string_view text, bool futures) {
    // The pointer handed back aims at the table's own row. An interval with an empty spot_minutes
    // exists for futures alone: asked for on spot, it breaks out of the loop into the same error
    // as an unknown text.
    for (const kraken::Interval& i : kraken::kIntervals) {
        if (i.text != text) continue;
        if (!futures && i.spot_minutes.empty()) break;
        return &i;
    }
    return ExchangeError::unsupported("Kraken: the candle interval " + quoted(text) + " is not offered on " +
                                      (futures ? "Kraken Futures" : "spot") +
                                      " (1m, 5m, 15m, 30m, 1h, 4h, 1d and 1w are, and 12h on Kraken Futures)");
}

// The latest `limit` candles (the venue answers with every candle it keeps).
std::vector<Candle> latest(std::vector<Candle> candles, std::uint32_t limit) {
    // The candles must come oldest first, as the front is what goes. With 720 candles and a limit
    // of 100 the first 620 are erased; a limit of 0 keeps them all.
    if (limit > 0 && candles.size() > limit)
        candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(limit));
    return candles;
}

}  // namespace

// Spot asks for one pair and reads the single entry that comes back. Futures fetches the whole
// ticker list and searches it for the product, so there an unknown market shows as not_found from
// the search.
Result<Ticker> KrakenClient::ticker(const Symbol& market) {
    Ticker t;
    t.symbol = market;
    if (!futures()) {
        OLV_TRY(kit::Document reply,
                request(HttpMethod::Get, kraken::kSpotTicker, {{"pair", kraken::spot_pair(market)}}, kit::Auth::Public));
        const kit::ReadContext ctx{&reply};
        OLV_TRY(const json* entry, first_entry(spot_result(reply)));
        // Element 0 of each array is taken as the price. On spot all four figures must be there,
        // while the futures branch lets bid, ask and volume be absent.
        OLV_TRY(t.last, ticker_value(*entry, "c", 0, ctx));
        OLV_TRY(t.bid, ticker_value(*entry, "b", 0, ctx));
        OLV_TRY(t.ask, ticker_value(*entry, "a", 0, ctx));
        OLV_TRY(t.volume, ticker_volume(*entry, ctx));
        return t;
    }
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesTickers, {}, kit::Auth::Public));
    const kit::ReadContext ctx{&reply};
    const json* tickers = member(reply.root(), "tickers");
    // Stays null both when the list is missing and when nothing in it matches; the two cases share
    // the not_found error below.
    const json* entry = nullptr;
    if (tickers != nullptr && tickers->is_array()) {
        for (const json& element : *tickers) {
            const json* symbol = member(element, "symbol");
            // The type is tested before get_ref, which throws on a value that is not a string.
            if (symbol != nullptr && symbol->is_string() &&
                kraken::same_product(symbol->get_ref<const std::string&>(), market)) {
                entry = &element;
                break;
            }
        }
    }
    if (entry == nullptr) return ExchangeError::not_found("no ticker for " + market.to_string());
    // A market without trades has no last price ("last" null or left out):
    // the mark price stands in. A last price that is there must read.
    const json* last = member(*entry, "last");
    const bool traded = last != nullptr && !last->is_null();
    OLV_TRY(t.last, kit::number_member(*entry, traded ? "last" : "markPrice", ctx));
    OLV_TRY(t.bid, kit::optional_decimal_field(*entry, "bid", ctx));
    OLV_TRY(t.ask, kit::optional_decimal_field(*entry, "ask", ctx));
    OLV_TRY(t.volume, kit::optional_quantity_field(*entry, "vol24h", ctx));
    // The time of the last trade; a market without trades has none. (The
    // spot ticker carries no time: its timestamp stays 0.)
    const json* last_time = member(*entry, "lastTime");
    // utc_time gives 0 for an absent member but refuses a null one, so null has to be caught
    // before the call.
    if (last_time != nullptr && !last_time->is_null()) {
        OLV_TRY(t.timestamp, kraken::utc_time(*entry, "lastTime"));
    }
    return t;
}

// The interval is settled before any request goes out. Neither request carries the limit, so the
// full answer is read and cut down at the end by latest().
Result<std::vector<Candle>> KrakenClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                       std::uint32_t limit) {
    OLV_TRY(const kraken::Interval* step, interval_of(interval, futures()));
    std::vector<Candle> candles;
    if (!futures()) {
        OLV_TRY(kit::Document reply,
                request(HttpMethod::Get, kraken::kSpotOhlc,
                        {{"pair", kraken::spot_pair(market)}, {"interval", std::string(step->spot_minutes)}},
                        kit::Auth::Public));
        // {"XXBTZUSD": [[time, open, ...], ...], "last": 1688672160}
        const json& result = spot_result(reply);
        const json* rows = nullptr;
        if (result.is_object()) {
            // The loop stops at the first array that is not under "last". Skipping that key by
            // name keeps the rows found wherever it sorts among the keys.
            for (auto it = result.begin(); it != result.end() && rows == nullptr; ++it)
                if (it.key() != "last" && it.value().is_array()) rows = &it.value();
        }
        if (rows == nullptr) return fail("missing OHLC rows");
        candles.reserve(rows->size());
        for (const json& row : *rows) {
            // One row that does not read fails the whole call, so the caller does not get a series
            // with a silent gap.
            OLV_TRY(Candle c, kraken::spot_candle(row));
            candles.push_back(c);
        }
        return latest(std::move(candles), limit);
    }
    // The futures symbol and resolution are parts of the path and not parameters, hence the
    // encoding of the symbol.
    const std::string path = std::string(kraken::kFuturesCharts) + kit::percent_encode(kraken::futures_symbol(market)) +
                             "/" + std::string(step->futures_resolution);
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, path, {}, kit::Auth::Public));
    const json* rows = member(reply.root(), "candles");
    if (rows == nullptr || !rows->is_array()) return fail("missing candles");
    candles.reserve(rows->size());
    for (const json& row : *rows) {
        OLV_TRY(Candle c, kraken::futures_candle(row));
        candles.push_back(c);
    }
    return latest(std::move(candles), limit);
}

// The depth goes to spot as "count". The futures request names just the symbol, so that book has
// as many levels as the reply holds.
Result<OrderBookSnapshot> KrakenClient::order_book(const Symbol& market, std::uint32_t depth) {
    OrderBookSnapshot book;
    book.symbol = market;
    if (!futures()) {
        OLV_TRY(kit::Document reply,
                request(HttpMethod::Get, kraken::kSpotDepth,
                        {{"pair", kraken::spot_pair(market)}, {"count", std::to_string(depth)}}, kit::Auth::Public));
        const kit::ReadContext ctx{&reply};
        OLV_TRY(const json* entry, first_entry(spot_result(reply)));
        // A missing side comes back from member() as null and is passed on as it is: depth_levels
        // turns it into an error, while an empty array gives an empty side.
        OLV_TRY(book.bids, kraken::depth_levels(member(*entry, "bids"), ctx));
        OLV_TRY(book.asks, kraken::depth_levels(member(*entry, "asks"), ctx));
        return book;
    }
    OLV_TRY(kit::Document reply, request(HttpMethod::Get, kraken::kFuturesOrderBook,
                                         {{"symbol", kraken::futures_symbol(market)}}, kit::Auth::Public));
    const kit::ReadContext ctx{&reply};
    const json* levels = member(reply.root(), "orderBook");
    // Checked here because the next lines dereference the pointer to reach the two sides.
    if (levels == nullptr) return fail("missing orderBook");
    OLV_TRY(book.bids, kraken::depth_levels(member(*levels, "bids"), ctx));
    OLV_TRY(book.asks, kraken::depth_levels(member(*levels, "asks"), ctx));
    return book;
}

}  // namespace olvane
