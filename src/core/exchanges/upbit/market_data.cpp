// Market data over REST: order book, ticker (with the book's best bid and
// ask) and candles, unsigned.
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exchanges/upbit/client.hpp"
#include "core/exchanges/upbit/records.hpp"
#include "core/exchanges/upbit/venue.hpp"
#include "core/text.hpp"

namespace olvane {

namespace {

using nlohmann::json;

// The first element of a reply array, or NotFound "<what> for BASE/QUOTE".
Result<const json*> first_of(const kit::Document& reply, std::string_view what, const Symbol& market) {
    // The pointer handed back leads into the reply, so the document must stay alive for as long as
    // the element is read.
    const json& root = reply.root();
    // A reply that is no array and an empty array end alike, as NotFound.
    if (!root.is_array() || root.empty())
        return ExchangeError::not_found(std::string(what) + " for " + market.to_string());
    return &root[0];
}

}  // namespace

namespace upbit {

// Reads the same book as scan_book_reply, but from the parsed document and with an error that
// names what is wrong. order_book hands both to call_read, so the two must agree on every body
// they both accept.
Result<OrderBookSnapshot> book_from_document(const kit::Document& reply, const Symbol& market) {
    OLV_TRY(const json* book, first_of(reply, "no book", market));
    const json* units = kit::member(*book, "orderbook_units");
    if (units == nullptr || !units->is_array()) return ExchangeError::deserialization("missing orderbook_units");
    OrderBookSnapshot out;
    out.symbol = market;
    OLV_CHECK(upbit::read_units(*units, kit::ReadContext{&reply}, out.bids, out.asks));
    // A time that cannot be read as an integer becomes 0 and does not fail the book.
    out.timestamp = upbit::integer_field(*book, "timestamp").value_or(0);
    return out;
}

}  // namespace upbit

// The depth argument is ignored: the caller gets as many levels as the venue sends, even when it
// asks for one.
Result<OrderBookSnapshot> UpbitClient::order_book(const Symbol& market, std::uint32_t) {
    return call_read({HttpMethod::Get, std::string(upbit::kOrderbook),
                      kit::encode_query({{"markets", upbit::market_code(market)}}), {}, kit::Auth::Public},
                     [&](std::string_view body) {
                         std::optional<OrderBookSnapshot> book = upbit::scan_book_reply(body);
                         // The scan does not know the market, so the symbol is filled in here;
                         // book_from_document sets it itself.
                         if (book) book->symbol = market;
                         return book;
                     },
                     [&](const kit::Document& reply) { return upbit::book_from_document(reply, market); });
}

// Sends two requests, so the last price and the quotes belong to slightly different moments. If
// either request fails, the whole ticker fails.
Result<Ticker> UpbitClient::ticker(const Symbol& market) {
    OLV_TRY(kit::Document reply, public_get(std::string(upbit::kTicker), {{"markets", upbit::market_code(market)}}));
    OLV_TRY(const json* t, first_of(reply, "no ticker", market));
    const kit::ReadContext ctx{&reply};
    Ticker out;
    out.symbol = market;
    OLV_TRY(out.last, kit::number_member(*t, "trade_price", ctx));
    OLV_TRY(out.volume, kit::optional_quantity_field(*t, "acc_trade_volume_24h", ctx));
    out.timestamp = upbit::integer_field(*t, "trade_timestamp").value_or(0);
    // The ticker carries no quotes: the best bid and ask come from the book,
    // in the same call.
    OLV_TRY(const OrderBookSnapshot book, order_book(market, 1));
    // Both sides must have a level before front() is called, which is undefined on an empty
    // vector.
    if (book.bids.empty() || book.asks.empty())
        return ExchangeError::not_found("no best bid and ask for " + market.to_string());
    // The first level is the best only because the venue lists it first; nothing on the way sorts
    // the book.
    out.bid = book.bids.front().price;
    out.ask = book.asks.front().price;
    return out;
}

Result<std::vector<Candle>> UpbitClient::fetch_klines(const Symbol& market, const std::string& interval,
                                                      std::uint32_t limit) {
    // The interval must equal a table entry exactly, and without a match nothing is sent.
    const auto entry = std::find_if(std::begin(upbit::kCandlePaths), std::end(upbit::kCandlePaths),
                                    [&](const upbit::CandlePath& c) { return c.interval == interval; });
    // Candles of another width than asked for would read as the asked ones.
    if (entry == std::end(upbit::kCandlePaths))
        return ExchangeError::unsupported("Upbit: candle interval " + quoted(interval) +
                                          " is not offered; use one of " + std::string(upbit::kIntervalList));
    OLV_TRY(std::vector<Candle> out,
            call_read({HttpMethod::Get, std::string(entry->path),
                       kit::encode_query({{"market", upbit::market_code(market)}, {"count", std::to_string(limit)}}),
                       {}, kit::Auth::Public},
                      upbit::scan_candle_reply, upbit::candles_from_document));
    // The venue lists the newest first.
    std::reverse(out.begin(), out.end());
    // Oldest first from here: opening times 300, 200, 100 are returned as 100, 200, 300. This is a
    // plain reversal and not a sort, so it relies on the venue's order.
    return out;
}

}  // namespace olvane
