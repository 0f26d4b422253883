// Public spot market data over REST: ticker, candles and order book.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/values.hpp"
#include "core/exchanges/kraken/internal.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/exchanges/kraken/spot/client.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;
using kit::member;
using kraken::fail;

// The one member of a result keyed by the venue's own pair name (XXBTZUSD
// for XBTUSD): the first, whatever its key.
Result<const json*> first_entry(const json& result) {
    // A null from spot_result and an empty {} both stop here, which keeps begin() below from being
    // dereferenced on a container without members. The pointer returned refers into the caller's
    // document.
    if (!result.is_object() || result.empty()) return fail("empty result");
    return &result.begin().value();
}

// Element `index` of the array `key` of a ticker entry.
Result<Decimal> ticker_value(const json& entry, const char* key, std::size_t index, const kit::ReadContext& ctx) {
    // Index 1 needs at least two elements: an array of one fails with "missing v[1]" when key is
    // "v". A missing key and a value that is not an array give the same text.
    const json* values = member(entry, key);
    if (values == nullptr || !values->is_array() || values->size() <= index)
        return fail(std::string("missing ") + key + "[" + std::to_string(index) + "]");
    return kit::number_value((*values)[index], ctx);
}

// The day's volume, v[1]: a quantity, named in its errors.
Result<Decimal> ticker_volume(const json& entry, const kit::ReadContext& ctx) {
    const json* values = member(entry, "v");
    // Delegates for the error text alone: ticker_value repeats this test, fails it too and returns
    // "missing v[1]".
    if (values == nullptr || !values->is_array() || values->size() <= 1) return ticker_value(entry, "v", 1, ctx);
    OLV_TRY(const Decimal volume, kit::in_field(kit::number_value((*values)[1], ctx), "v"));
    return kit::checked_quantity(volume, "v");
}

}  // namespace

Result<Ticker> KrakenSpotClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply,
            request(HttpMethod::Get, kraken::kSpotTicker, {{"pair", kraken::spot_pair(market)}}, kit::Auth::Public));
    const kit::ReadContext ctx{&reply};
    // The entry points into the reply, and ctx holds its address, so the reply has to stay in
    // place until the last field is read.
    OLV_TRY(const json* entry, first_entry(spot_result(reply)));
    // The spot ticker carries no time: its timestamp stays 0.
    Ticker t;
    t.symbol = market;
    // Prices take element 0 of their arrays, so {"c":["5.1","2"]} gives a last price of 5.1. The
    // first field that cannot be read ends the call, so no partly filled ticker is returned.
    OLV_TRY(t.last, ticker_value(*entry, "c", 0, ctx));
    OLV_TRY(t.bid, ticker_value(*entry, "b", 0, ctx));
    OLV_TRY(t.ask, ticker_value(*entry, "a", 0, ctx));
    OLV_TRY(t.volume, ticker_volume(*entry, ctx));
    return t;
}

Result<std::vector<Candle>> KrakenSpotClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                           std::uint32_t limit) {
    const kraken::Interval* step = kraken::find_interval(interval);
    // Two cases are refused before a request is sent: an interval the table does not know, and one
    // it knows but has no spot minutes for.
    if (step == nullptr || step->spot_minutes.empty()) return kraken::interval_refusal(interval, "spot");
    // call_read gets two readers for the same reply, a scanner and one working on the parsed
    // document. They must agree on the result, so a change to one belongs in the other.
    OLV_TRY(std::vector<Candle> candles,
            call_read(kraken::form_request(HttpMethod::Get, kraken::kSpotOhlc,
                                           {{"pair", kraken::spot_pair(market)},
                                            {"interval", std::string(step->spot_minutes)}},
                                           kit::Auth::Public),
                      kraken::scan_spot_candles, kraken::spot_candles_from_document));
    // The request carries no limit, so the candles are cut down to it here.
    kraken::keep_latest(candles, limit);
    return candles;
}

Result<OrderBookSnapshot> KrakenSpotClient::order_book(const Symbol& market, std::uint32_t depth) {
    // Unlike the candle limit, the depth goes to the venue as count, and the book is not trimmed
    // afterwards.
    OLV_TRY(OrderBookSnapshot book,
            call_read(kraken::form_request(HttpMethod::Get, kraken::kSpotDepth,
                                           {{"pair", kraken::spot_pair(market)}, {"count", std::to_string(depth)}},
                                           kit::Auth::Public),
                      kraken::scan_spot_book, [](const kit::Document& reply) -> Result<OrderBookSnapshot> {
                          const kit::ReadContext ctx{&reply};
                          OLV_TRY(const json* entry, first_entry(spot_result(reply)));
                          OrderBookSnapshot read;
                          OLV_TRY(read.bids, kraken::depth_levels(member(*entry, "bids"), ctx));
                          OLV_TRY(read.asks, kraken::depth_levels(member(*entry, "asks"), ctx));
                          return read;
                      }));
    // The document reader sees the reply alone and leaves the symbol unset, so the caller's market
    // is filled in here, whichever reader produced the book.
    book.symbol = market;
    return book;
}

}  // namespace olvane
