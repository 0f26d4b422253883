// Every venue's fast REST reader beside the reading it stands in for (the
// reply check past the parse, then the document reader), by name: the
// agreement tests sweep them over each venue's documented replies and
// fuzz/fuzz_rest_scan.cpp over the fuzzer's bytes.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/bitget/client.hpp"
#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/bybit/records.hpp"
#include "core/exchanges/coinbase/records.hpp"
#include "core/exchanges/gate/records.hpp"
#include "core/exchanges/htx/records.hpp"
#include "core/exchanges/kraken/records.hpp"
#include "core/exchanges/kucoin/records.hpp"
#include "core/exchanges/kucoin/venue.hpp"
#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/records.hpp"
#include "core/exchanges/upbit/records.hpp"
#include "support/rest_render.hpp"

// A venue's raw record as a text, found by the renderings of lists (its namespace's).
namespace olvane::binance {
// Joins the fields with '|' and ends the record with a newline. Figures stay the texts the reader
// kept, so "1.0" and "1.00" render differently and count as a disagreement, while orderId is a
// number and is compared by value. A field left out here is not compared at all, so one added to
// the record has to be added here too.
inline std::string rest_render(const RawOrder& o) {
    return o.symbol + "|" + std::to_string(o.orderId) + "|" + o.clientOrderId + "|" + o.side + "|" + o.type + "|" +
           o.status + "|" + o.origQty + "|" + o.executedQty + "|" + o.cummulativeQuoteQty + "|" + o.avgPrice + "|" +
           o.price + "|" + o.stopPrice + "\n";
}
}  // namespace olvane::binance

// ---- order lists of the other venues ----
namespace olvane::testing {
// A page as its paging line, then each record by its venue's rendering.
template <class Rows>
std::string rest_render_page(std::string head, const Rows& rows) {
    // The call depends on Row, so its overload is also looked for, at instantiation, in the
    // namespace of the row's type. That is how the venue renderings declared further down are
    // found; a record whose rendering lives in an unrelated namespace would not compile here.
    for (const auto& row : rows) head += rest_render(row);
    // With no rows this is the paging line alone, so two empty pages still differ when their
    // cursors do.
    return head;
}
}  // namespace olvane::testing
namespace olvane::bybit {
// Two readers that put the same text into different fields, such as qty and cumExecQty, render
// differently, because each field has a fixed place between the separators.
inline std::string rest_render(const RawOrder& o) {
    return o.symbol + "|" + o.orderId + "|" + o.orderLinkId + "|" + o.side + "|" + o.orderType + "|" + o.orderStatus +
           "|" + o.qty + "|" + o.cumExecQty + "|" + o.price + "|" + o.avgPrice + "|" + o.stopOrderType + "|" +
           o.triggerPrice + "|" + o.marketUnit + "\n";
}
// The cursor goes in the first line so that a cursor read wrongly fails the comparison even where
// the rows agree: an empty list with cursor "abc" gives "cursor abc" and a newline.
inline std::string rest_render(const OrderList& page) {
    return testing::rest_render_page("cursor " + page.nextPageCursor + "\n", page.list);
}
}  // namespace olvane::bybit
namespace olvane::okx {
inline std::string rest_render(const RawOrder& o) {
    return o.instId + "|" + o.ordId + "|" + o.clOrdId + "|" + o.side + "|" + o.ordType + "|" + o.state + "|" + o.sz +
           "|" + o.accFillSz + "|" + o.px + "|" + o.avgPx + "|" + o.tgtCcy + "\n";
}
// The stop-loss, take-profit and plain trigger prices each keep a place of their own, so a price
// read into the wrong one of the three changes the text although its digits are the same.
inline std::string rest_render(const RawAlgoOrder& o) {
    return o.instId + "|" + o.algoId + "|" + o.algoClOrdId + "|" + o.side + "|" + o.ordType + "|" + o.state + "|" +
           o.sz + "|" + o.slTriggerPx + "|" + o.slOrdPx + "|" + o.tpTriggerPx + "|" + o.tpOrdPx + "|" + o.triggerPx +
           "|" + o.ordPx + "|" + o.actualSz + "|" + o.actualPx + "\n";
}
}  // namespace olvane::okx
namespace olvane::bitget {
inline std::string rest_render(const RawOrder& o) {
    // Keeps an absent field apart from an empty one: nullopt gives "-", an empty text gives "=",
    // and the text "-" gives "=-". Without the "=" mark, a reader that left a field out and one
    // that read it as "-" would seem to agree.
    const auto opt = [](const std::optional<std::string>& t) { return t ? "=" + *t : std::string("-"); };
    return opt(o.symbol) + "|" + opt(o.instId) + "|" + o.orderId + "|" + o.clientOid + "|" + o.side + "|" +
           o.orderType + "|" + opt(o.status) + "|" + o.size + "|" + o.baseVolume + "|" + o.price + "|" + o.priceAvg +
           "|" + o.basePrice + "|" + opt(o.accBaseVolume) + "|" + o.tradeSide + "|" + o.posSide + "\n";
}
// status and planStatus are both written, each with its presence mark, so it shows which of the
// two a reader filled and not just the value it found.
inline std::string rest_render(const RawPlanOrder& o) {
    const auto opt = [](const std::optional<std::string>& t) { return t ? "=" + *t : std::string("-"); };
    return opt(o.symbol) + "|" + opt(o.instId) + "|" + o.orderId + "|" + o.clientOid + "|" + o.side + "|" +
           o.orderType + "|" + opt(o.status) + "|" + opt(o.planStatus) + "|" + o.size + "|" + o.price + "|" +
           o.executePrice + "|" + o.triggerPrice + "|" + o.tradeSide + "|" + o.posSide + "\n";
}
// One template serves the order and the plan order pages; Row picks the record's rendering. The
// next cursor carries the same presence mark as the optional fields, so no cursor ("next -")
// differs from an empty one ("next =").
template <class Row>
std::string rest_render(const Page<Row>& page) {
    return testing::rest_render_page("next " + (page.next ? "=" + *page.next : std::string("-")) + "\n", page.rows);
}
}  // namespace olvane::bitget
namespace olvane::gate {
inline std::string rest_render(const RawOrder& o) {
    return o.id + "|" + o.text + "|" + o.side + "|" + o.type + "|" + o.status + "|" + o.amount + "|" +
           o.filled_amount + "|" + o.left + "|" + o.price + "|" + o.avg_deal_price + "|" + o.filled_total + "|" +
           o.event + "|" + o.finish_as + "\n";
}
// id, size and left are numbers in this record and are compared by value, whereas price and
// fill_price are texts and must match digit for digit.
inline std::string rest_render(const RawFuturesOrder& o) {
    return std::to_string(o.id) + "|" + std::to_string(o.size) + "|" + std::to_string(o.left) + "|" + o.price + "|" +
           o.fill_price + "|" + o.status + "|" + o.finish_as + "|" + o.text + "\n";
}
// Flattens the nested put and trigger parts into the one line, so a difference inside either shows
// in the same comparison as the outer fields.
inline std::string rest_render(const RawPriceOrder& o) {
    return o.id + "|" + o.market + "|" + o.status + "|" + o.put.type + "|" + o.put.side + "|" + o.put.price + "|" +
           o.put.amount + "|" + o.trigger.price + "\n";
}
// The order's terms come from initial and the price that sets it off from trigger. Both parts have
// a price, and their separate places keep a swap of the two visible.
inline std::string rest_render(const RawFuturesPriceOrder& o) {
    return o.id + "|" + o.initial.contract + "|" + std::to_string(o.initial.size) + "|" + o.initial.price + "|" +
           o.initial.auto_size + "|" + o.trigger.price + "|" + o.status + "|" + o.finish_as + "|" + o.order_type +
           "|" + o.trade_id + "\n";
}
}  // namespace olvane::gate
namespace olvane::htx {
// The paging value here is last, not a next cursor as in the trigger order page below; the
// differing label also keeps the two kinds of page from rendering alike when both are empty.
inline std::string rest_render(const SwapOrderPage& page) {
    return testing::rest_render_page("last " + page.last + "\n", page.orders);
}
inline std::string rest_render(const AlgoOrderPage& page) {
    return testing::rest_render_page("next " + page.next + "\n", page.orders);
}
}  // namespace olvane::htx
namespace olvane::kucoin {
// The two flags are written as a word or "-", so a flag read wrongly changes the text like any
// other field: an active order with no cancel asked for has "active|-" in the middle of its line.
inline std::string rest_render(const RawOrder& o) {
    return o.id + "|" + o.clientOid + "|" + o.symbol + "|" + o.side + "|" + o.type + "|" + o.size + "|" + o.dealSize +
           "|" + o.price + "|" + o.funds + "|" + o.dealFunds + "|" + (o.isActive ? "active" : "-") + "|" +
           (o.cancelExist ? "cancel" : "-") + "|" + o.stop + "|" + o.stopPrice + "|" + o.status + "\n";
}
// The paging line is the page's number over the count of pages, as in "2/5", since this venue
// pages by number and has no cursor to compare.
inline std::string rest_render(const OrderPage& page) {
    return testing::rest_render_page(std::to_string(page.currentPage) + "/" + std::to_string(page.totalPage) + "\n",
                                     page.items);
}
}  // namespace olvane::kucoin
namespace olvane::coinbase {
inline std::string rest_render(const OrderPage& page) {
    return testing::rest_render_page("next " + page.next + "\n", page.orders);
}
}  // namespace olvane::coinbase
// ---- end of the order lists' renderings ----

namespace olvane::testing {

// In readers, first is the fast reader, which may decline a body, and second is the reading it is
// held to. The name is the key that find_rest_readers matches.
struct RestReaderPair {
    std::string name;
    RestReaders readers;
};

namespace rest_readers_detail {

// Both readers of a pair have to be given this same market, or their books could differ by the
// symbol alone. The static is built on first use and lives to the end of the program, so the
// reference may be kept.
inline const Symbol& market() {
    static const Symbol m{"BTC", "USDT"};
    return m;
}

// `fast`, its book given the request's market as the clients give it.
template <class Fast>
auto with_market(Fast fast) {
    // Captures the reader by copy because the returned lambda outlives this call's argument.
    return [fast](std::string_view body) {
        std::optional<OrderBookSnapshot> book = fast(body);
        // A declined body stays nullopt: filling in the market must not turn a refusal into an
        // answer.
        if (book) book->symbol = market();
        return book;
    };
}

// Candles the venue lists newest first, oldest first as the clients give them.
template <class Fast>
auto reversed(Fast fast) {
    // The document reader it is paired with already gives the candles oldest first, so without
    // this step the same candles in opposite orders would count as a disagreement. Start times 3,
    // 2, 1 from the fast reader come out as 1, 2, 3.
    return [fast](std::string_view body) {
        std::optional<std::vector<Candle>> candles = fast(body);
        if (candles) std::reverse(candles->begin(), candles->end());
        return candles;
    };
}

// Run between the parse and the document reader. A reply with a retCode other than 0 is refused
// here even if its result would read, so the fast reader must not take such a body either.
inline Status bybit_envelope(const kit::Document& doc) {
    OLV_TRY(bybit::Envelope envelope, bybit::read_envelope(doc));
    if (envelope.retCode != 0) return ExchangeError::venue(std::to_string(envelope.retCode), envelope.retMsg);
    return {};
}

// This venue's code is a text, compared as such with kOkCode and passed on unchanged in the error,
// where Bybit's numeric retCode has to be turned into text first.
inline Status kucoin_envelope(const kit::Document& doc) {
    OLV_TRY(kucoin::Envelope envelope, kucoin::read_envelope(doc));
    if (envelope.code != kucoin::kOkCode) return ExchangeError::venue(envelope.code, envelope.msg);
    return {};
}

inline Status htx_status_ok(const kit::Document& doc) {
    const nlohmann::json* status = kit::member(doc.root(), "status");
    // The order of the tests matters: the pointer is checked before it is used, and is_string
    // comes before get_ref, which throws when the value has another type. A missing status, a
    // number and any text but "ok" all end in the same error.
    if (status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "ok") return {};
    return ExchangeError::venue("status", "not ok");
}

// The swap and v2 APIs' envelope: "status":"ok", else "code":200.
inline Status htx_swap_passes(const kit::Document& doc) {
    // Either sign of success is enough, and the status is tried first. {"code":200} passes without
    // a status, and {"status":"error","code":200} passes as well, by its code.
    if (htx_status_ok(doc).ok()) return {};
    // as_u64 is given a dereferenced pointer, so the member must be known to exist first; an
    // absent code becomes nullopt.
    const std::optional<std::uint64_t> code =
        kit::member(doc.root(), "code") != nullptr ? kit::as_u64(*kit::member(doc.root(), "code")) : std::nullopt;
    // An empty optional never equals a value, so a code that is absent or does not read as a
    // number falls through to the error.
    if (code == 200U) return {};
    return ExchangeError::venue("code", "not 200");
}

inline Status kraken_spot_passes(const kit::Document& doc) {
    const nlohmann::json* errors = kit::member(doc.root(), "error");
    // Refuses only when the list's first entry is a text. A missing error member, an empty list or
    // a first entry of another type goes on to the check for a result. Testing for empty first is
    // what makes front() valid.
    if (errors != nullptr && errors->is_array() && !errors->empty() && errors->front().is_string())
        return ExchangeError::venue("error", errors->front().get<std::string>());
    // Comes after the error list, so that a reply with both an error and no result reports the
    // venue's own message.
    if (kit::member(doc.root(), "result") == nullptr) return ExchangeError::deserialization("missing result");
    return {};
}

inline Status kraken_futures_passes(const kit::Document& doc) {
    const nlohmann::json* result = kit::member(doc.root(), "result");
    // Only the text "error" refuses the reply; a missing result passes, unlike in the spot check
    // above. is_string has to come first, since get throws on another type.
    if (result != nullptr && result->is_string() && result->get<std::string>() == "error")
        return ExchangeError::venue("error", "error");
    return {};
}

// The spot book: the result's first pair by key, as the client reads it.
inline Result<OrderBookSnapshot> kraken_spot_book(const kit::Document& reply) {
    // The context holds a pointer to the reply, so it must not outlive it.
    const kit::ReadContext ctx{&reply};
    const nlohmann::json* result = kit::member(reply.root(), "result");
    // An empty object has to be turned away here, because the line below dereferences begin().
    if (result == nullptr || !result->is_object() || result->empty())
        return ExchangeError::deserialization("empty result");
    // nlohmann's default object keeps its keys sorted, so this is the smallest key and not the
    // first one written: with "B" before "A" in the body, the book of "A" is read.
    const nlohmann::json& entry = result->begin().value();
    // The symbol is not set here, and the fast reader is listed below without with_market, so
    // neither side is given the market.
    OrderBookSnapshot book;
    OLV_TRY(book.bids, kraken::depth_levels(kit::member(entry, "bids"), ctx));
    OLV_TRY(book.asks, kraken::depth_levels(kit::member(entry, "asks"), ctx));
    return book;
}

inline Result<OrderBookSnapshot> kraken_futures_book(const kit::Document& reply) {
    const kit::ReadContext ctx{&reply};
    const nlohmann::json* levels = kit::member(reply.root(), "orderBook");
    // Must stay ahead of the two reads below, which dereference levels.
    if (levels == nullptr) return ExchangeError::deserialization("missing orderBook");
    OrderBookSnapshot book;
    OLV_TRY(book.bids, kraken::depth_levels(kit::member(*levels, "bids"), ctx));
    OLV_TRY(book.asks, kraken::depth_levels(kit::member(*levels, "asks"), ctx));
    return book;
}

// OKX's reply as the client reads it: the envelope's data, then `read`.
template <class Read>
auto okx_envelope(Read read) {
    // The return type is spelled out because the body returns an error on one path and the result
    // of read on the other, which a lambda cannot deduce as one type.
    return [read](std::string_view body) -> decltype(read(nlohmann::json())) {
        // The envelope check takes a whole response, so the body is wrapped in one with a fixed
        // status of 200 and no headers. The outcome then depends on the body alone, as it does for
        // the fast reader.
        Result<nlohmann::json> data = okx::envelope_data(HttpResponse{200, {}, std::string(body)});
        if (!data) return std::move(data).error();
        return read(data.value());
    };
}

// Bitget's: the envelope check, then `read` over the checked document.
template <class Read>
auto bitget_envelope(Read read) {
    // declval names a document for working out the return type without building one.
    return [read](std::string_view body) -> decltype(read(std::declval<const kit::Document&>())) {
        // The document is local to this call, so read has to return a result that owns its data
        // and does not point into the reply.
        OLV_TRY(kit::Document reply, BitgetClient::decode_envelope(HttpResponse{200, {}, std::string(body)}));
        return read(reply);
    };
}

}  // namespace rest_readers_detail

// Pairs whose second reading starts from a parsed document go through rest_readers, with the
// venue's envelope check as the third argument where there is one. Pairs whose second reading
// decodes the envelope from the body text itself go through body_readers.
inline const std::vector<RestReaderPair>& rest_reader_pairs() {
    namespace d = rest_readers_detail;
    // The lambda runs once, on first use, and the list is const from then on. Pointers to its
    // elements, such as those find_rest_readers hands out, therefore stay valid.
    static const std::vector<RestReaderPair> pairs = [] {
        std::vector<RestReaderPair> out;
        out.push_back({"binance depth", rest_readers(binance::scan_depth, binance::depth_from_document)});
        out.push_back({"binance klines", rest_readers(binance::scan_klines, binance::klines_from_document)});
        out.push_back({"binance open orders", rest_readers(binance::scan_raw_orders, [](const kit::Document& r) {
                           return binance::read_raw_orders(r);
                       })});
        out.push_back({"bybit book", rest_readers(bybit::scan_depth_reply, bybit::depth_from_document, d::bybit_envelope)});
        // Only the fast side is reversed; its document reader already returns the order the client
        // gives.
        out.push_back({"bybit candles", rest_readers(d::reversed(bybit::scan_kline_reply), bybit::klines_from_document,
                                                     d::bybit_envelope)});
        // The fast reader takes the body alone and gets its market from the wrapper, while the
        // document side is passed the same market as an argument.
        out.push_back({"okx book", body_readers(d::with_market(okx::scan_book_reply),
                                                d::okx_envelope([](const nlohmann::json& data) {
                                                    return okx::book_from_data(data, d::market());
                                                }))});
        out.push_back({"okx candles", body_readers(okx::scan_candle_reply, d::okx_envelope(okx::candles_from_data))});
        out.push_back({"bitget book", body_readers(bitget::scan_book_reply, d::bitget_envelope([](const kit::Document& r) {
                                                       return bitget::book_from_data(BitgetClient::data_of(r), r);
                                                   }))});
        out.push_back({"bitget candles",
                       body_readers(bitget::scan_candle_reply, d::bitget_envelope([](const kit::Document& r) {
                                        return bitget::candles_from_data(BitgetClient::data_of(r));
                                    }))});
        // Here both readers take the market as an argument, so no wrapper is needed, but a lambda
        // has to bind it to leave a function of the body or document alone.
        out.push_back({"htx book", rest_readers([](std::string_view body) { return htx::scan_book_reply(body, d::market()); },
                                                [](const kit::Document& r) { return htx::book_from_document(r, d::market()); },
                                                d::htx_status_ok)});
        out.push_back({"kraken spot book", rest_readers(kraken::scan_spot_book, d::kraken_spot_book, d::kraken_spot_passes)});
        out.push_back({"kraken futures book",
                       rest_readers(kraken::scan_futures_book, d::kraken_futures_book, d::kraken_futures_passes)});
        out.push_back({"coinbase book", rest_readers(coinbase::scan_book_reply, coinbase::book_from_document)});
        out.push_back({"coinbase candles", rest_readers(coinbase::scan_candle_reply, coinbase::candles_from_document)});
        out.push_back({"kucoin book", rest_readers(kucoin::scan_book_reply, kucoin::book_from_document, d::kucoin_envelope)});
        out.push_back({"kucoin futures book", rest_readers(kucoin::scan_futures_book_reply,
                                                           kucoin::futures_book_from_document, d::kucoin_envelope)});
        // Spot and futures candles share one document reader, told apart by the flag: false here,
        // true for the futures pair further down. The fast readers are two separate functions, so
        // flag and function must be changed together.
        out.push_back({"kucoin candles", rest_readers(kucoin::scan_spot_candle_reply,
                                                      [](const kit::Document& r) {
                                                          return kucoin::candles_from_document(r, false);
                                                      },
                                                      d::kucoin_envelope)});
        out.push_back({"upbit book", rest_readers(d::with_market(upbit::scan_book_reply), [](const kit::Document& r) {
                           return upbit::book_from_document(r, d::market());
                       })});
        // Gate: the spot and futures APIs.
        out.push_back({"gate book", rest_readers(gate::scan_book_reply, gate::book_from_document)});
        out.push_back({"gate futures book", rest_readers(gate::scan_futures_book_reply, gate::futures_book_from_document)});
        out.push_back({"htx candles", rest_readers(htx::scan_kline_reply, htx::klines_from_document, d::htx_status_ok)});
        out.push_back({"upbit candles", rest_readers(upbit::scan_candle_reply, upbit::candles_from_document)});
        out.push_back({"kraken spot candles",
                       rest_readers(kraken::scan_spot_candles, kraken::spot_candles_from_document, d::kraken_spot_passes)});
        out.push_back({"kraken futures candles", rest_readers(kraken::scan_futures_candles,
                                                              kraken::futures_candles_from_document,
                                                              d::kraken_futures_passes)});
        out.push_back({"kucoin futures candles", rest_readers(kucoin::scan_futures_candle_reply,
                                                              [](const kit::Document& r) {
                                                                  return kucoin::candles_from_document(r, true);
                                                              },
                                                              d::kucoin_envelope)});
        out.push_back({"gate candles", rest_readers(gate::scan_candle_reply, gate::candles_from_document)});
        out.push_back({"gate futures candles",
                       rest_readers(gate::scan_futures_candle_reply, gate::futures_candles_from_document)});
        // ---- order lists of the other venues ----
        out.push_back({"bybit open orders", rest_readers(bybit::scan_order_list_reply,
                                                         [](const kit::Document& r) {
                                                             // The envelope check has already run on this
                                                             // document, so result_of is reached only for a
                                                             // retCode of 0.
                                                             return bybit::read_order_list(bybit::result_of(r), {&r, true});
                                                         },
                                                         d::bybit_envelope)});
        out.push_back({"okx open orders", body_readers(okx::scan_order_page, d::okx_envelope(okx::read_raw_orders))});
        out.push_back({"okx algo orders",
                       body_readers(okx::scan_algo_order_page, d::okx_envelope(okx::read_raw_algo_orders))});
        out.push_back({"bitget spot open orders",
                       body_readers(bitget::scan_spot_orders_page, d::bitget_envelope([](const kit::Document& r) {
                                        return bitget::read_spot_orders_page(BitgetClient::data_of(r), bitget::in(r));
                                    }))});
        out.push_back({"bitget futures open orders",
                       body_readers(bitget::scan_mix_orders_page, d::bitget_envelope([](const kit::Document& r) {
                                        return bitget::read_mix_orders_page(BitgetClient::data_of(r), bitget::in(r));
                                    }))});
        out.push_back({"kucoin open orders",
                       rest_readers(kucoin::scan_order_page, kucoin::read_order_page, d::kucoin_envelope)});
        // Both sides get the same nullopt; giving a value to just one of them would ask the two
        // readers different questions.
        out.push_back({"upbit open orders",
                       rest_readers([](std::string_view body) { return upbit::scan_orders_reply(body, std::nullopt); },
                                    [](const kit::Document& r) { return upbit::orders_from_document(r, std::nullopt); })});
        out.push_back({"coinbase open orders",
                       rest_readers([](std::string_view body) { return coinbase::scan_order_page(body, std::nullopt); },
                                    [](const kit::Document& r) {
                                        return coinbase::order_page_from_document(r, std::nullopt);
                                    })});
        out.push_back({"htx spot open orders",
                       rest_readers([](std::string_view body) { return htx::scan_spot_orders_reply(body, std::nullopt); },
                                    [](const kit::Document& r) { return htx::spot_orders_from_document(r, std::nullopt); },
                                    d::htx_status_ok)});
        // Uses the wider check, which also accepts a code of 200, where the spot open orders above
        // insist on a status of "ok".
        out.push_back({"htx swap open orders",
                       rest_readers([](std::string_view body) { return htx::scan_swap_orders_reply(body, d::market()); },
                                    [](const kit::Document& r) { return htx::swap_orders_from_document(r, d::market()); },
                                    d::htx_swap_passes)});
        out.push_back({"kraken spot open orders",
                       rest_readers([](std::string_view body) { return kraken::scan_spot_open_orders(body, std::nullopt); },
                                    [](const kit::Document& r) {
                                        return kraken::spot_open_orders_from_document(r, std::nullopt);
                                    },
                                    d::kraken_spot_passes)});
        out.push_back({"kraken futures open orders",
                       rest_readers([](std::string_view body) {
                                        return kraken::scan_futures_open_orders(body, std::nullopt);
                                    },
                                    [](const kit::Document& r) {
                                        return kraken::futures_open_orders_from_document(r, std::nullopt);
                                    },
                                    d::kraken_futures_passes)});
        out.push_back({"bitget spot plan orders",
                       body_readers(bitget::scan_spot_plan_page, d::bitget_envelope([](const kit::Document& r) {
                                        return bitget::read_spot_plan_page(BitgetClient::data_of(r), bitget::in(r));
                                    }))});
        out.push_back({"bitget futures plan orders",
                       body_readers(bitget::scan_mix_plan_page, d::bitget_envelope([](const kit::Document& r) {
                                        return bitget::read_mix_plan_page(BitgetClient::data_of(r), bitget::in(r));
                                    }))});
        // The Gate pairs have no envelope check: the document goes straight to the reader, which
        // must itself refuse a body that is not the expected list.
        out.push_back({"gate open orders", rest_readers(gate::scan_orders, gate::read_orders)});
        out.push_back({"gate futures open orders", rest_readers(gate::scan_futures_orders, gate::read_futures_orders)});
        out.push_back({"gate price orders", rest_readers(gate::scan_price_orders, gate::read_price_orders)});
        out.push_back({"gate futures price orders",
                       rest_readers(gate::scan_futures_price_orders, gate::read_futures_price_orders)});
        out.push_back({"htx swap trigger orders",
                       rest_readers([](std::string_view body) { return htx::scan_swap_triggers_reply(body, d::market()); },
                                    [](const kit::Document& r) { return htx::swap_triggers_from_document(r, d::market()); },
                                    d::htx_swap_passes)});
        // Though these are spot orders, they go through the same check as the swap lists, so a
        // reply that has a code of 200 and no status is accepted.
        out.push_back({"htx spot trigger orders",
                       rest_readers([](std::string_view body) { return htx::scan_algo_orders_reply(body, std::nullopt); },
                                    [](const kit::Document& r) { return htx::algo_orders_from_document(r, std::nullopt); },
                                    d::htx_swap_passes)});
        // ---- end of the order lists ----
        return out;
    }();
    return pairs;
}

// The readers named `name`; null for a name no pair has.
inline const RestReaders* find_rest_readers(std::string_view name) {
    // The match is exact, case and spaces included, and the first hit wins, so a second pair under
    // a name already taken would never be found by it.
    for (const RestReaderPair& pair : rest_reader_pairs()) {
        if (pair.name == name) return &pair.readers;
    }
    // The agreement test that takes a name asserts on this null, so a misspelt name fails the test
    // instead of sweeping nothing.
    return nullptr;
}

}  // namespace olvane::testing
