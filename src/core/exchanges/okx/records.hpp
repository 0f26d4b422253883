// OKX REST and stream records, their field tables and the conversions into
// the core records.
//
// Every OKX value is a JSON string: records keep the venue's texts as they
// came; prices and quantities become decimals only in the conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::okx {

// The body of every REST reply.
struct Envelope {
    std::string code;
    std::string msg;
    nlohmann::json data;  // null when absent
};

struct RawTicker {
    std::string last, bidPx, askPx, vol24h, ts;
};

struct RawDepth {
    std::vector<std::vector<std::string>> bids, asks;
    std::string ts;
};

struct RawOrder {
    std::string instId, ordId, clOrdId, side, ordType, state, sz, accFillSz, px, avgPx, tgtCcy;
};

// One algo order (stop, bracket, trigger, ...) as the venue lists, reports
// and pushes it. Which price fields are filled depends on its kind.
struct RawAlgoOrder {
    std::string instId, algoId, algoClOrdId, side, ordType, state, sz, slTriggerPx, slOrdPx, tpTriggerPx, tpOrdPx,
        triggerPx, ordPx, actualSz, actualPx;
};

// One element of an order, amend or batch reply.
struct PlaceResult {
    std::string ordId, clOrdId, sCode, sMsg;
};

// One element of an algo-order reply.
struct AlgoResult {
    std::string algoId, sCode, sMsg;
};

struct CoinDetail {
    std::string ccy, availBal, frozenBal;
};

struct RawBalance {
    std::vector<CoinDetail> details;
};

struct RawOkxPosition {
    std::string instId, posSide, pos, avgPx, markPx, lever, upl, mgnMode;
};

// ---- readers (every failure: Deserialization with the reader's text) ----

// The whole body as one envelope; a key given twice is refused.
Result<Envelope> read_envelope(std::string_view body);
// A list of lists of texts (candle rows, book levels).
Result<std::vector<std::vector<std::string>>> read_text_rows(const nlohmann::json& data);
Result<std::vector<RawTicker>> read_tickers(const nlohmann::json& data);
Result<std::vector<RawDepth>> read_depths(const nlohmann::json& data);

// The book and candle replies read from their bytes (kit/json_reply.hpp):
// an envelope of code "0" only, a book's data its one book; none where the
// scanner declines. The candles as the venue lists them, newest first.
std::optional<OrderBookSnapshot> scan_book_reply(std::string_view body);
std::optional<std::vector<Candle>> scan_candle_reply(std::string_view body);
// The same from the envelope's data.
Result<OrderBookSnapshot> book_from_data(const nlohmann::json& data, const Symbol& market);
Result<std::vector<Candle>> candles_from_data(const nlohmann::json& data);
Result<RawOrder> read_raw_order(const nlohmann::json& item);
Result<std::vector<RawOrder>> read_raw_orders(const nlohmann::json& data);
Result<RawAlgoOrder> read_raw_algo_order(const nlohmann::json& item);
Result<std::vector<RawAlgoOrder>> read_raw_algo_orders(const nlohmann::json& data);
// A page of the open orders (or algo orders) read from its bytes under a
// code-"0" envelope, every record read; none where the scanner declines
// (the document: read_raw_orders / read_raw_algo_orders over the data).
std::optional<std::vector<RawOrder>> scan_order_page(std::string_view body);
std::optional<std::vector<RawAlgoOrder>> scan_algo_order_page(std::string_view body);
Result<std::vector<PlaceResult>> read_place_results(const nlohmann::json& data);
Result<std::vector<AlgoResult>> read_algo_results(const nlohmann::json& data);
Result<RawBalance> read_raw_balance(const nlohmann::json& item);
Result<std::vector<RawBalance>> read_raw_balances(const nlohmann::json& data);
Result<std::vector<RawOkxPosition>> read_positions(const nlohmann::json& data);

// ---- conversions ----

// "buy" / "sell", exactly; Deserialization "unknown side <quoted>".
// The symbol of an instrument id by its pieces: BTC-USDT-SWAP -> BTC/USDT; an
// id without two non-empty leading pieces is the base of an empty quote.
Symbol symbol_of_inst_id(std::string_view inst_id);
// A price the venue leaves empty, zero or "-1" (a market leg) when there is
// none; a text that does not read, or another negative figure, fails, naming
// `field`.
Result<std::optional<Decimal>> optional_price(std::string_view text, std::string_view field);
// The Order of a record, carrying `symbol`. An order kind the model lacks is
// read as the nearest one (an optimal_limit_ioc order as a market order, an
// options or liquidity-program kind as a limit order), never as a failure.
// A spot market order sized in the quote currency reads as the base it has
// traded (kit::read_quote_sized).
Result<Order> parse_order(Symbol symbol, const RawOrder& raw);
// The Order of an algo record, carrying `symbol`: a conditional or trigger
// order is a stop-market or stop-limit order by its order price ("-1" is a
// market order), a bracket a stop-limit order at its take-profit price; a
// triggered algo order is filled with the size it placed.
Result<Order> parse_algo_order(Symbol symbol, const RawAlgoOrder& raw);
// Balances of an account record's details, in the venue's order.
Result<std::vector<Balance>> balances_of(const RawBalance& account);

}  // namespace olvane::okx
