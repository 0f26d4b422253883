// Venue figures that are malformed, negative or too small to hold: every
// venue's REST readers and stream readers refuse them, naming what they
// read, and never report them as zero or as a negative quantity. Each case
// is one reply or frame with a marked value; the table tries a sound value
// (which must read) and then the bad ones. Stream frames are also held to
// the agreement rule: the scanner leaves every refused frame to the
// document reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchanges/kit/values.hpp"
#include "support/conformance.hpp"
#include "support/event_render.hpp"

namespace olvane::testing {
namespace {

using Kind = ExchangeError::Kind;

// The REST call a row makes. run() maps each enumerator to one client method, so a new one needs a
// case there, or it falls through to the plain return at the end of the function.
enum class Call { Balances, QueryOrder, Ticker, Book, Positions };

// How a venue may write a figure: as a text only, also as a JSON number read
// from its exact text, or also as a JSON number read through a double (the
// stream documents that keep no number texts, where a magnitude below a
// double's range has already become zero).
enum Numbers : int { kText = 0, kExact = 1, kDouble = 2 };

// A figure that cannot be negative, at "@" in one of the replies. `field` is
// the venue's key, or null for a book level's size.
struct Figure {
    // Must equal the name in the venue's capabilities, since venue_named() looks the row up by it.
    // A misspelt name fails the test instead of skipping the row.
    const char* venue;
    // Goes into the client's config, so one venue can have spot and futures rows read by different
    // code. The pair asked for is the same for both kinds and comes from market_of().
    MarketKind kind;
    Call call;
    // Replies are scripted in this order, so they must stand in the order the client asks for
    // them. One of them holds the "@"; the others are sent as written, as with the margin mode
    // reply behind the bybit position row.
    std::vector<std::string> replies;
    // Decides the wording that is expected. With "free" a negative value must read "negative
    // quantity -2 in field `free`"; with null it must read "negative quantity -2 in a book level",
    // and no key is looked for in the error. Not every book row is null: a book whose levels are
    // read by key names that key, such as "bid_size".
    const char* field;
    // Left out by venues that write the figure as a text. It is also tested as a truth value when
    // the sound figure is chosen, so kText has to stay zero.
    int number = kText;
};

constexpr MarketKind kSpot = MarketKind::Spot;
constexpr MarketKind kFutures = MarketKind::UsdMFutures;

// The opening of a venue's reply envelope, left unclosed: a row appends the payload and then the
// brace that closes the envelope. These strings must be defined above kFigures, because objects at
// namespace scope in one file are built in order of definition and the rows concatenate them while
// the table is being built.
const std::string kOkx = R"({"code":"0","msg":"","data":)";
// The payload of this envelope is an object itself, so the rows on it end in two braces: one for
// the result and one for the envelope.
const std::string kBybit = R"({"retCode":0,"retMsg":"OK","result":)";
const std::string kKucoin = R"({"code":"200000","data":)";
const std::string kBitget = R"({"code":"00000","msg":"success","requestTime":1,"data":)";
const std::string kKraken = R"({"error":[],"result":)";
// A whole reply, unlike the openings above. It is the first of two for an htx balance row: the
// account list gives the account with id 1, and the second reply holds that account's balances and
// the mark.
const std::string kHtxAccounts = R"({"status":"ok","data":[{"id":1,"type":"spot","state":"working"}]})";

// Each row marks a single figure and keeps the rest of the reply sound, so an error can only come
// from the marked one. In the first row "@" becomes "2.5" in quotes and the balances must read;
// with "-2" in quotes the call must fail with "negative quantity -2 in field `free`". The named
// field is the key the reader reports, which can be the outer one: coinbase nests the figure under
// "value" but the error names "available_balance" or "hold". A new row needs a reply complete
// enough to read with 2.5 in place.
const Figure kFigures[] = {
    {"binance", kSpot, Call::Balances, {R"({"balances":[{"asset":"BTC","free":@,"locked":"0"}]})"}, "free"},
    {"binance", kSpot, Call::Balances, {R"({"balances":[{"asset":"BTC","free":"1","locked":@}]})"}, "locked"},
    {"binance", kSpot, Call::QueryOrder,
     {R"({"symbol":"BTCUSDT","orderId":1,"side":"BUY","type":"LIMIT","status":"NEW","origQty":@,"executedQty":"0","price":"1"})"},
     "origQty"},
    {"binance", kSpot, Call::QueryOrder,
     {R"({"symbol":"BTCUSDT","orderId":1,"side":"BUY","type":"LIMIT","status":"NEW","origQty":"1","executedQty":@,"price":"1"})"},
     "executedQty"},
    // The quote total an average price is worked out from.
    {"binance", kSpot, Call::QueryOrder,
     {R"({"symbol":"BTCUSDT","orderId":1,"side":"BUY","type":"LIMIT","status":"FILLED","origQty":"1","executedQty":"1","cummulativeQuoteQty":@,"price":"1"})"},
     "cummulativeQuoteQty"},
    {"binance", kSpot, Call::Ticker, {R"({"lastPrice":"1","bidPrice":"1","askPrice":"1","volume":@})"}, "volume"},
    {"binance", kFutures, Call::Ticker, {R"({"lastPrice":"1","volume":@})", R"({"bidPrice":"1","askPrice":"1"})"}, "volume"},
    {"binance", kSpot, Call::Book, {R"({"lastUpdateId":1,"bids":[["1",@]],"asks":[]})"}, nullptr},

    {"okx", kSpot, Call::Balances, {kOkx + R"([{"details":[{"ccy":"BTC","availBal":@,"frozenBal":"0"}]}]})"}, "availBal"},
    {"okx", kSpot, Call::Balances, {kOkx + R"([{"details":[{"ccy":"BTC","availBal":"1","frozenBal":@}]}]})"}, "frozenBal"},
    {"okx", kSpot, Call::QueryOrder,
     {kOkx + R"([{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"limit","state":"live","sz":@,"accFillSz":"0","px":"1"}]})"},
     "sz"},
    {"okx", kSpot, Call::QueryOrder,
     {kOkx + R"([{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"limit","state":"live","sz":"1","accFillSz":@,"px":"1"}]})"},
     "accFillSz"},
    {"okx", kSpot, Call::Ticker, {kOkx + R"([{"last":"1","bidPx":"1","askPx":"1","vol24h":@,"ts":"1"}]})"}, "vol24h"},
    {"okx", kSpot, Call::Book, {kOkx + R"([{"bids":[["1",@,"0","1"]],"asks":[],"ts":"1"}]})"}, nullptr},
    // In long/short mode the side is "posSide" and "pos" a size.
    {"okx", kFutures, Call::Positions,
     {kOkx + R"([{"instId":"BTC-USDT-SWAP","posSide":"long","pos":@,"avgPx":"1","markPx":"1","lever":"1","upl":"0","mgnMode":"cross"}]})"},
     "pos"},

    {"bybit", kSpot, Call::Balances,
     {kBybit + R"({"list":[{"coin":[{"coin":"BTC","walletBalance":"1","availableToWithdraw":@,"locked":"0"}]}]}})"},
     "availableToWithdraw"},
    {"bybit", kSpot, Call::Balances,
     {kBybit + R"({"list":[{"coin":[{"coin":"BTC","walletBalance":"1","availableToWithdraw":"1","locked":@}]}]}})"},
     "locked"},
    {"bybit", kSpot, Call::QueryOrder,
     {kBybit + R"({"list":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Limit","orderStatus":"New","qty":@,"cumExecQty":"0","price":"1"}],"nextPageCursor":""}})"},
     "qty"},
    {"bybit", kSpot, Call::QueryOrder,
     {kBybit + R"({"list":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Limit","orderStatus":"New","qty":"1","cumExecQty":@,"price":"1"}],"nextPageCursor":""}})"},
     "cumExecQty"},
    {"bybit", kSpot, Call::Ticker,
     {kBybit + R"({"list":[{"lastPrice":"1","bid1Price":"1","ask1Price":"1","volume24h":@}]}})"}, "volume24h"},
    {"bybit", kSpot, Call::Book, {kBybit + R"({"u":1,"b":[["1",@]],"a":[]}})"}, nullptr},
    // The venue writes the side apart: a negative size is no short.
    {"bybit", kFutures, Call::Positions,
     {kBybit + R"({"list":[{"symbol":"BTCUSDT","side":"Sell","size":@,"avgPrice":"1","markPrice":"1","leverage":"1","unrealisedPnl":"0"}],"nextPageCursor":""}})",
      kBybit + R"({"marginMode":"REGULAR_MARGIN"}})"},
     "size"},

    {"kucoin", kSpot, Call::Balances, {kKucoin + R"([{"currency":"BTC","available":@,"holds":"0"}]})"}, "available"},
    {"kucoin", kSpot, Call::Balances, {kKucoin + R"([{"currency":"BTC","available":"1","holds":@}]})"}, "holds"},
    {"kucoin", kSpot, Call::QueryOrder,
     {kKucoin + R"({"id":"1","symbol":"BTC-USDT","side":"buy","type":"limit","size":@,"dealSize":"0","price":"1","isActive":true}})"},
     "size"},
    {"kucoin", kSpot, Call::QueryOrder,
     {kKucoin + R"({"id":"1","symbol":"BTC-USDT","side":"buy","type":"limit","size":"1","dealSize":@,"price":"1","isActive":true}})"},
     "dealSize"},
    // The quote dealt, an average price is worked out from.
    {"kucoin", kSpot, Call::QueryOrder,
     {kKucoin + R"({"id":"1","symbol":"BTC-USDT","side":"buy","type":"limit","size":"1","dealSize":"0.5","dealFunds":@,"price":"1","isActive":true}})"},
     "dealFunds"},
    {"kucoin", kSpot, Call::Ticker, {kKucoin + R"({"time":1,"last":"1","buy":"1","sell":"1","vol":@}})"}, "vol"},
    {"kucoin", kSpot, Call::Book, {kKucoin + R"({"time":1,"sequence":"1","bids":[["1",@]],"asks":[]}})"}, nullptr},
    {"kucoin", kFutures, Call::Book, {kKucoin + R"({"sequence":1,"bids":[[1,@]],"asks":[],"ts":1}})"}, "size", kExact},

    {"bitget", kSpot, Call::Balances, {kBitget + R"([{"coin":"BTC","available":@,"frozen":"0"}]})"}, "available"},
    {"bitget", kSpot, Call::Balances, {kBitget + R"([{"coin":"BTC","available":"1","frozen":@}]})"}, "frozen"},
    {"bitget", kFutures, Call::Balances, {kBitget + R"([{"marginCoin":"USDT","available":"1","locked":@}]})"}, "locked"},
    {"bitget", kSpot, Call::QueryOrder,
     {kBitget + R"([{"symbol":"BTCUSDT","orderId":"1","side":"buy","orderType":"limit","status":"live","size":@,"baseVolume":"0","price":"1"}]})"},
     "size"},
    {"bitget", kSpot, Call::QueryOrder,
     {kBitget + R"([{"symbol":"BTCUSDT","orderId":"1","side":"buy","orderType":"limit","status":"live","size":"1","baseVolume":@,"price":"1"}]})"},
     "baseVolume"},
    {"bitget", kSpot, Call::Ticker,
     {kBitget + R"([{"symbol":"BTCUSDT","lastPr":"1","bidPr":"1","askPr":"1","baseVolume":@,"ts":"1"}]})"}, "baseVolume"},
    {"bitget", kSpot, Call::Book, {kBitget + R"({"asks":[],"bids":[["1",@]],"ts":"1"}})"}, nullptr},
    {"bitget", kFutures, Call::Positions,
     {kBitget + R"([{"symbol":"BTCUSDT","holdSide":"short","total":@,"openPriceAvg":"1","markPrice":"1","leverage":"1","unrealizedPL":"0"}]})"},
     "total"},

    {"gateio", kSpot, Call::Balances, {R"([{"currency":"BTC","available":@,"locked":"0"}])"}, "available"},
    {"gateio", kSpot, Call::Balances, {R"([{"currency":"BTC","available":"1","locked":@}])"}, "locked"},
    {"gateio", kSpot, Call::QueryOrder,
     {R"({"id":"1","side":"buy","type":"limit","status":"open","amount":@,"filled_amount":"0","price":"1"})"}, "amount"},
    {"gateio", kSpot, Call::QueryOrder,
     {R"({"id":"1","side":"buy","type":"limit","status":"open","amount":"1","filled_amount":@,"price":"1"})"}, "filled_amount"},
    {"gateio", kSpot, Call::QueryOrder,
     {R"({"id":"1","side":"buy","type":"limit","status":"open","amount":"1","filled_amount":"","left":@,"price":"1"})"}, "left"},
    // The quote a market buy spent, its base fill worked out from.
    {"gateio", kSpot, Call::QueryOrder,
     {R"({"id":"1","side":"buy","type":"market","status":"closed","amount":"5","left":"0","filled_total":@,"avg_deal_price":"2"})"},
     "filled_total"},
    {"gateio", kSpot, Call::Ticker, {R"([{"last":"1","highest_bid":"1","lowest_ask":"1","base_volume":@}])"}, "base_volume"},
    {"gateio", kSpot, Call::Book, {R"({"id":1,"bids":[["1",@]],"asks":[]})"}, nullptr},

    {"htx", kSpot, Call::Balances,
     {kHtxAccounts, R"({"status":"ok","data":{"list":[{"currency":"btc","type":"trade","balance":@}]}})"}, "balance", kExact},
    {"htx", kSpot, Call::QueryOrder,
     {R"({"status":"ok","data":{"id":1,"type":"buy-limit","state":"submitted","amount":@,"field-amount":"0","price":"1"}})"},
     "amount", kExact},
    {"htx", kSpot, Call::QueryOrder,
     {R"({"status":"ok","data":{"id":1,"type":"buy-limit","state":"submitted","amount":"1","field-amount":@,"price":"1"}})"},
     "field-amount", kExact},
    {"htx", kSpot, Call::Ticker,
     {R"({"status":"ok","tick":{"close":"1","amount":@,"bid":[1,1],"ask":[1,1]}})"}, "amount", kExact},
    {"htx", kSpot, Call::Book, {R"({"status":"ok","tick":{"version":1,"bids":[[1,@]],"asks":[]}})"}, nullptr, kExact},
    {"htx", kFutures, Call::QueryOrder,
     {R"({"code":200,"data":{"order_id":"1","side":"buy","type":"limit","state":"new","volume":@,"trade_volume":"0","price":"1"}})"},
     "volume", kExact},
    {"htx", kFutures, Call::Positions,
     {R"({"code":200,"data":[{"contract_code":"BTC-USDT","position_side":"both","direction":"sell","volume":@,"open_avg_price":"1","mark_price":"1","lever_rate":1,"profit_unreal":"0"}]})"},
     "volume", kExact},

    {"kraken", kSpot, Call::Balances, {kKraken + R"({"XXBT":{"balance":@,"hold_trade":"0"}}})"}, "balance", kExact},
    {"kraken", kSpot, Call::Balances, {kKraken + R"({"XXBT":{"balance":"1","hold_trade":@}}})"}, "hold_trade", kExact},
    {"kraken", kSpot, Call::QueryOrder,
     {kKraken + R"({"O1":{"status":"open","vol":@,"vol_exec":"0","descr":{"type":"buy","ordertype":"limit","price":"1"}}}})"},
     "vol", kExact},
    {"kraken", kSpot, Call::QueryOrder,
     {kKraken + R"({"O1":{"status":"open","vol":"1","vol_exec":@,"descr":{"type":"buy","ordertype":"limit","price":"1"}}}})"},
     "vol_exec", kExact},
    {"kraken", kSpot, Call::Ticker,
     {kKraken + R"({"XXBTZUSD":{"c":["1","1"],"b":["1","1","1"],"a":["1","1","1"],"v":["1",@]}}})"}, "v", kExact},
    {"kraken", kSpot, Call::Book, {kKraken + R"({"XXBTZUSD":{"bids":[["1",@,1]],"asks":[]}}})"}, nullptr, kExact},
    {"kraken", kFutures, Call::Positions,
     {R"({"result":"success","openPositions":[{"side":"short","symbol":"PF_XBTUSD","price":1,"size":@}]})"}, "size", kExact},

    {"coinbase", kSpot, Call::Balances,
     {R"({"accounts":[{"currency":"BTC","available_balance":{"value":@,"currency":"BTC"},"hold":{"value":"0","currency":"BTC"}}],"has_next":false})"},
     "available_balance"},
    {"coinbase", kSpot, Call::Balances,
     {R"({"accounts":[{"currency":"BTC","available_balance":{"value":"1","currency":"BTC"},"hold":{"value":@,"currency":"BTC"}}],"has_next":false})"},
     "hold"},
    {"coinbase", kSpot, Call::QueryOrder,
     {R"({"order":{"order_id":"1","side":"BUY","status":"OPEN","order_configuration":{"limit_limit_gtc":{"base_size":@,"limit_price":"1"}},"filled_size":"0"}})"},
     "base_size"},
    {"coinbase", kSpot, Call::QueryOrder,
     {R"({"order":{"order_id":"1","side":"BUY","status":"OPEN","order_configuration":{"limit_limit_gtc":{"base_size":"1","limit_price":"1"}},"filled_size":@}})"},
     "filled_size"},
    {"coinbase", kSpot, Call::Book, {R"({"pricebook":{"product_id":"BTC-USD","bids":[{"price":"1","size":@}],"asks":[]}})"}, nullptr},

    {"upbit", kSpot, Call::Balances, {R"([{"currency":"BTC","balance":@,"locked":"0"}])"}, "balance", kExact},
    {"upbit", kSpot, Call::Balances, {R"([{"currency":"BTC","balance":"1","locked":@}])"}, "locked", kExact},
    {"upbit", kSpot, Call::QueryOrder,
     {R"({"uuid":"u1","side":"bid","ord_type":"limit","state":"wait","volume":@,"executed_volume":"0","price":"1"})"}, "volume", kExact},
    {"upbit", kSpot, Call::QueryOrder,
     {R"({"uuid":"u1","side":"bid","ord_type":"limit","state":"wait","volume":"1","executed_volume":@,"price":"1"})"},
     "executed_volume", kExact},
    {"upbit", kSpot, Call::Ticker,
     {R"([{"trade_price":1,"acc_trade_volume_24h":@,"trade_timestamp":1}])",
      R"([{"orderbook_units":[{"ask_price":2,"bid_price":1,"ask_size":1,"bid_size":1}],"timestamp":1}])"},
     "acc_trade_volume_24h", kExact},
    {"upbit", kSpot, Call::Book,
     {R"([{"orderbook_units":[{"ask_price":2,"bid_price":1,"ask_size":1,"bid_size":@}],"timestamp":1}])"}, "bid_size", kExact},
};

// A stream frame with a figure that cannot be negative at "@".
struct FrameFigure {
    // Looked up by venue_named() like the venue of a Figure. There is no market kind here, because
    // every frame in this table goes through the venue's one document reader, futures frames
    // included.
    const char* venue;
    // The complete frame as the venue sends it, with one "@". Only the first mark would be
    // replaced, so a second one would stay in the text and break the JSON.
    std::string frame;
    // Null for a book level, where the error says "in a book level" instead of naming a key.
    const char* field;
    // Bare numbers are tried for kExact and kDouble, but a bare 1e-400 for kExact only: read
    // through a double it has become zero before the reader sees it, and there is nothing left to
    // refuse.
    int number = kText;
};

// Order frames that mark the fill give a quantity of 10, so the sound value 2.5 is a possible
// fill. With a quantity of 1 the same frame would be refused for a fill beyond the order, the rule
// kOrderPushes covers, and the sound check would fail before a bad value was tried.
const FrameFigure kFrames[] = {
    {"binance", R"({"e":"trade","E":1,"s":"BTCUSDT","p":"1","q":@,"T":1,"m":true})", "q"},
    {"binance", R"({"e":"depthUpdate","E":1,"s":"BTCUSDT","U":1,"u":2,"b":[["1",@]],"a":[]})", nullptr},
    {"binance", R"({"e":"24hrTicker","E":1,"s":"BTCUSDT","c":"1","b":"1","a":"1","v":@})", "v"},
    {"binance", R"({"e":"executionReport","s":"BTCUSDT","i":1,"S":"BUY","o":"LIMIT","X":"NEW","q":"10","z":@,"p":"1"})", "z"},
    {"binance", R"({"e":"executionReport","s":"BTCUSDT","i":1,"S":"BUY","o":"LIMIT","X":"FILLED","q":"1","z":"1","Z":@,"p":"1"})", "Z"},
    {"binance", R"({"e":"outboundAccountPosition","B":[{"a":"BTC","f":"1","l":@}]})", "l"},

    {"okx", R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","px":"1","sz":@,"side":"buy","ts":"1"}]})", "sz"},
    {"okx", R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[{"bids":[["1",@,"0","1"]],"asks":[],"ts":"1"}]})", nullptr},
    {"okx", R"({"arg":{"channel":"tickers","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","last":"1","bidPx":"1","askPx":"1","vol24h":@}]})", "vol24h"},
    {"okx", R"({"arg":{"channel":"account"},"data":[{"details":[{"ccy":"BTC","availBal":@,"frozenBal":"0"}]}]})", "availBal"},
    {"okx", R"({"arg":{"channel":"orders"},"data":[{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"limit","state":"live","sz":"10","accFillSz":@}]})", "accFillSz"},

    {"bybit", R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":@,"p":"1"}]})", "v"},
    {"bybit", R"({"topic":"orderbook.50.BTCUSDT","type":"delta","ts":1,"data":{"s":"BTCUSDT","b":[["1",@]],"a":[],"u":1}})", nullptr},
    {"bybit", R"({"topic":"tickers.BTCUSDT","type":"snapshot","ts":1,"data":{"symbol":"BTCUSDT","lastPrice":"1","volume24h":@}})", "volume24h"},
    {"bybit", R"({"topic":"wallet","data":[{"coin":[{"coin":"USDT","walletBalance":"1","availableToWithdraw":@,"locked":"0"}]}]})", "availableToWithdraw"},
    {"bybit", R"({"topic":"order","data":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Limit","orderStatus":"New","qty":"10","cumExecQty":@}]})", "cumExecQty"},

    {"kucoin", R"({"type":"message","topic":"/market/match:BTC-USDT","data":{"price":"1","size":@,"side":"buy","time":"1"}})", "size"},
    {"kucoin", R"({"type":"message","topic":"/market/level2:BTC-USDT","data":{"changes":{"asks":[],"bids":[["1",@,"1"]]},"sequenceEnd":2,"time":1}})", nullptr},
    {"kucoin", R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"limit","side":"buy","orderId":"o","size":"10","filledSize":@,"status":"open"}})", "filledSize", kDouble},
    {"kucoin", R"({"type":"message","topic":"/spotMarket/advancedOrders","data":{"symbol":"BTC-USDT","orderType":"stop","side":"buy","orderId":"o","size":@,"type":"open"}})", "size", kDouble},
    {"kucoin", R"({"type":"message","topic":"/account/balance","data":{"currency":"USDT","available":@,"hold":"0"}})", "available", kDouble},
    {"kucoin", R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","data":{"side":"buy","size":@,"price":"1","ts":1}})", "size", kDouble},

    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1","price":"1","size":@,"side":"buy"}]})", "size"},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[],"bids":[["1",@]],"ts":"1"}]})", nullptr},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"ticker","instId":"BTCUSDT"},"data":[{"lastPr":"1","baseVolume":@}]})", "baseVolume"},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"account","coin":"default"},"data":[{"coin":"USDT","available":"1","frozen":@}]})", "frozen"},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"BTCUSDT","orderId":"1","size":"10","orderType":"limit","side":"buy","status":"live","baseVolume":@}]})", "baseVolume"},

    {"gateio", R"({"channel":"spot.trades","event":"update","result":{"currency_pair":"BTC_USDT","side":"buy","amount":@,"price":"1"}})", "amount"},
    {"gateio", R"({"channel":"spot.order_book_update","event":"update","result":{"t":1,"s":"BTC_USDT","U":1,"u":2,"b":[["1",@]],"a":[]}})", nullptr},
    {"gateio", R"({"channel":"spot.tickers","event":"update","result":{"currency_pair":"BTC_USDT","last":"1","base_volume":@}})", "base_volume"},
    {"gateio", R"({"channel":"spot.balances","event":"update","result":[{"currency":"USDT","total":"1","available":@}]})", "available"},
    {"gateio", R"({"channel":"futures.tickers","event":"update","result":[{"contract":"BTC_USDT","last":"1","volume_24h_base":@}]})", "volume_24h_base"},
    {"gateio", R"({"channel":"futures.order_book_update","event":"update","result":{"t":1,"s":"BTC_USDT","b":[{"p":"1","s":@}],"a":[]}})", nullptr},

    {"htx", R"({"ch":"market.btcusdt.trade.detail","ts":1,"tick":{"id":1,"ts":1,"data":[{"id":1,"ts":1,"amount":@,"price":1,"direction":"buy"}]}})", "amount", kExact},
    {"htx", R"({"ch":"market.btcusdt.depth.step0","ts":1,"tick":{"bids":[[1,@]],"asks":[],"version":1,"ts":1}})", nullptr, kExact},
    {"htx", R"({"ch":"market.btcusdt.ticker","ts":1,"tick":{"close":1,"amount":@,"bid":1,"ask":1,"lastPrice":1}})", "amount", kExact},
    {"htx", R"({"action":"push","ch":"accounts.update#2","data":{"currency":"btc","balance":"1","available":@}})", "available", kExact},
    {"htx", R"({"action":"push","ch":"orders#btcusdt","data":{"orderSize":@,"orderPrice":"1","type":"sell-limit","orderId":1,"orderStatus":"submitted","symbol":"btcusdt"}})", "orderSize", kExact},

    {"kraken", R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":1,"qty":@}]})", "qty", kExact},
    {"kraken", R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":1,"qty":@}],"asks":[]}]})", nullptr, kExact},
    {"kraken", R"({"channel":"ticker","type":"update","data":[{"symbol":"BTC/USD","last":1,"bid":1,"ask":1,"volume":@}]})", "volume", kExact},
    {"kraken", R"({"channel":"balances","type":"snapshot","data":[{"asset":"BTC","balance":@}]})", "balance", kExact},
    {"kraken", R"({"channel":"executions","type":"snapshot","data":[{"order_id":"O1","symbol":"BTC/USD","order_qty":@,"side":"buy","order_type":"limit"}]})", "order_qty", kExact},

    {"coinbase", R"({"channel":"market_trades","events":[{"type":"update","trades":[{"product_id":"BTC-USD","price":"1","size":@,"side":"BUY"}]}]})", "size"},
    {"coinbase", R"({"channel":"l2_data","events":[{"type":"update","product_id":"BTC-USD","updates":[{"side":"bid","price_level":"1","new_quantity":@}]}]})", "new_quantity"},
    {"coinbase", R"({"channel":"ticker","events":[{"type":"snapshot","tickers":[{"product_id":"BTC-USD","price":"1","volume_24_h":@}]}]})", "volume_24_h"},

    {"upbit", R"({"type":"trade","code":"KRW-BTC","trade_price":1,"trade_volume":@,"ask_bid":"BID"})", "trade_volume", kExact},
    {"upbit", R"({"type":"orderbook","code":"KRW-BTC","orderbook_units":[{"ask_price":2,"bid_price":1,"ask_size":1,"bid_size":@}]})", "bid_size", kExact},
    {"upbit", R"({"type":"ticker","code":"KRW-BTC","trade_price":1,"acc_trade_volume_24h":@})", "acc_trade_volume_24h", kExact},
};

// Takes the text by value, so the table's row keeps its mark and can be filled again with the next
// value. The value goes in as raw JSON: the caller supplies the quotes when it wants a text, so
// `"-2"` with quotes and a bare -2 are two different cases.
std::string with_value(std::string text, std::string_view value) {
    const auto at = text.find('@');
    // A text without a mark comes back unchanged, which run() relies on when only one of several
    // replies is marked.
    if (at != std::string::npos) text.replace(at, 1, value);
    return text;
}

// The bad values and the error text each must start with.
struct Bad {
    // JSON source and not the bare figure: the quotes are part of it when the venue writes a text.
    std::string value;
    // Only the start of the error, without the kind. Readers may add to it, as they do with the
    // field name after a parse error.
    std::string text;
};

// Builds the bad cases for one row. Quoted values are tried for every row, also where the venue
// may write numbers; the bare ones are added only where `number` allows them. That gives five
// cases for kText, six for kDouble and seven for kExact.
std::vector<Bad> bad_values(const char* field, int number) {
    // The ending the reader gives to a negative figure. It is part of the expected start, so for
    // negative values the place is checked together with the message.
    const std::string where = field != nullptr ? std::string("in field `") + field + "`" : "in a book level";
    // For malformed and vanishing values the expected text is asked of parse_decimal itself, so a
    // reader must pass the parser's own message on as the start of its error. The wording for
    // negatives is spelled out here instead, and a change to it in the readers has to be made here
    // too. 0.1e-400 is well formed but too small to hold: it must be an error and not a zero.
    // -0.001 makes sure that a small negative is not rounded away or let through.
    std::vector<Bad> out = {
        {"\"abc\"", kit::parse_decimal("abc").error().text()},
        {"\"zzz\"", kit::parse_decimal("zzz").error().text()},
        {"\"0.1e-400\"", kit::parse_decimal("0.1e-400").error().text()},
        {"\"-2\"", "negative quantity -2 " + where},
        {"\"-0.001\"", "negative quantity -0.001 " + where},
    };
    // The same negative without quotes takes the reader's path for JSON numbers. Its message must
    // match that of the quoted one.
    if (number != kText) out.push_back({"-2", "negative quantity -2 " + where});
    // Expected to fail with the parser's message for the exact text 1e-400, which shows that the
    // reader parsed the number's own characters and not a double made from them.
    if (number == kExact) out.push_back({"1e-400", kit::parse_decimal("1e-400").error().text()});
    return out;
}

// Finds a venue by its capabilities' name. The result refers to an element of the list
// venues_under_test() hands out, so the loop variable must stay a reference: returning a copy's
// address would dangle.
const VenueUnderTest& venue_named(std::string_view name) {
    for (const VenueUnderTest& v : venues_under_test())
        if (v.capabilities->name == name) return v;
    // Records a failure but does not stop, since the fatal gtest macros return without a value and
    // cannot be used in a function that returns one. The first venue is then handed back so that
    // the caller still holds a valid reference; the test is red whatever happens next.
    ADD_FAILURE() << "no venue " << name;
    return venues_under_test().front();
}

// The quote currency has to agree with the market written in the venue's fixtures: "BTC-USD" for
// coinbase, "XXBTZUSD" for kraken, "KRW-BTC" for upbit. All other venues here are sampled on
// BTC/USDT. A venue added with another quote needs its own line.
Symbol market_of(std::string_view venue) {
    if (venue == "coinbase" || venue == "kraken") return Symbol("BTC", "USD");
    if (venue == "upbit") return Symbol("BTC", "KRW");
    return Symbol("BTC", "USDT");
}

// What the call made of the replies: "ok", or the error.
Result<bool> run(const Figure& f, const std::string& value) {
    // Plays one row against a real client of the venue. HTTP script, hub and client are made anew
    // for each value, so no unused reply or remembered state of one case can reach the next.
    const VenueUnderTest& v = venue_named(f.venue);
    auto http = std::make_shared<HttpScript>();
    auto ws = std::make_shared<WsHub>();
    ClientConfig config;
    // Has to be set before the client is made, since it is handed over with the config.
    config.market_kind = f.kind;
    auto client = v.make(config, v.credentials, http, ws);
    // Every reply must be scripted before the call below. The value is offered to each of them,
    // but only the marked one changes.
    for (const std::string& reply : f.replies) http->ok(with_value(reply, value));
    const Symbol market = market_of(f.venue);
    // The kraken fixture keys its order object by the id, `"O1":{...}`, so the query must ask for
    // that same id. The other venues' rows are queried as "1".
    const std::string id = std::string(f.venue) == "kraken" ? "O1" : "1";
    // The calls return results of different types, so this generic lambda drops the value and
    // keeps only success or the error. What was read is not compared here: a sound figure only has
    // to be accepted.
    const auto outcome = [](const auto& r) -> Result<bool> {
        if (!r) return r.error();
        return true;
    };
    switch (f.call) {
        case Call::Balances: return outcome(client->balances());
        case Call::QueryOrder: return outcome(client->query_order(market, id));
        case Call::Ticker: return outcome(client->ticker(market));
        // Five levels are asked for, while each book fixture holds a single level on a side, so
        // the marked one is within the depth requested.
        case Call::Book: return outcome(client->order_book(market, 5));
        case Call::Positions: return outcome(client->positions(market));
    }
    // Not reached for the enumerators above, each of which returns from its case. It gives the
    // function an ending for a value outside the enum.
    return false;
}

// Runs every row of kFigures first with 2.5 and then with each bad value. The sound run shows that
// the fixture itself is complete; without it, a reply that fails for some other missing key could
// be mistaken for a refusal of the figure.
TEST(VenueNumbers, RestReadersRefuseMalformedNegativeAndVanishingFigures) {
    for (const Figure& f : kFigures) {
        // All rows fail on the same source lines, so the trace is what tells which venue and
        // figure a failure belongs to. The inner trace adds the bad value.
        SCOPED_TRACE(std::string(f.venue) + " " + (f.field != nullptr ? f.field : "book level") + " in " +
                     f.replies.front());
        // Written bare for venues that may send numbers and in quotes for the rest, so the sound
        // run takes the form the row is marked for.
        const Result<bool> sound = run(f, f.number ? "2.5" : "\"2.5\"");
        // Fatal, as the refusals below would mean nothing for a fixture that does not read. It
        // ends the whole test, so the rows after it are not tried until this one is mended.
        ASSERT_TRUE(sound) << sound.error().to_string();
        for (const Bad& bad : bad_values(f.field, f.number)) {
            SCOPED_TRACE(bad.value);
            const Result<bool> read = run(f, bad.value);
            // Also fatal: the lines below ask for the error, which is there only when the read
            // failed.
            ASSERT_FALSE(read);
            // The kind matters beside the text: the call must fail as an unreadable reply and not,
            // say, as a transport error or a refusal by the venue.
            EXPECT_EQ(read.error().kind(), Kind::Deserialization);
            // rfind with position 0 can match only at the very start, so a result of 0 means
            // "begins with". Any other outcome is npos.
            EXPECT_EQ(read.error().text().rfind(bad.text, 0), 0u) << read.error().text();
            // A malformed figure names the field it stood in.
            if (f.field != nullptr) {
                // Needed for the malformed and vanishing values, whose expected start comes from
                // the parser and does not contain the key. For negatives the start already
                // includes it. The backquotes keep a short key such as "v" from matching inside
                // another word.
                EXPECT_NE(read.error().text().find(std::string("`") + f.field + "`"), std::string::npos)
                    << read.error().text();
            }
        }
    }
}

// The stream counterpart, which works on rendered text: the document reader gives one string,
// either the events or "error: " and the message. For the first frame with -2 in quotes it must
// begin "error: deserialization error: negative quantity -2 in field `q`". The same frames go to
// the scanner, which may decline a sound frame but must decline every bad one.
TEST(VenueNumbers, StreamReadersRefuseMalformedNegativeAndVanishingFigures) {
    for (const FrameFigure& f : kFrames) {
        const VenueUnderTest& v = venue_named(f.venue);
        SCOPED_TRACE(std::string(f.venue) + " " + f.frame);
        const std::string sound_frame = with_value(f.frame, f.number ? "2.5" : "\"2.5\"");
        const std::string sound = v.document(sound_frame);
        // A sound frame must not render as an error; the text is printed if it does.
        ASSERT_EQ(sound.rfind("error: ", 0), std::string::npos) << sound;
        // A frame that reads as nothing at all is no error either and would pass the check above.
        // The fixture has to yield something, or the refusals below would prove nothing.
        ASSERT_FALSE(sound.empty());
        // The scanner, where it takes the sound frame, reads it the same way.
        if (const std::optional<std::string> fast = v.scan(sound_frame)) {
            // An empty result from the scanner is allowed here and skips the comparison. When it
            // does answer, its text must equal the document reader's exactly, so which of the two
            // handled a frame makes no difference.
            EXPECT_EQ(*fast, sound);
        }
        for (const Bad& bad : bad_values(f.field, f.number)) {
            SCOPED_TRACE(bad.value);
            const std::string frame = with_value(f.frame, bad.value);
            const std::string read = v.document(frame);
            // The error kind is part of the rendered text, so this one comparison covers both the
            // kind and the start of the message.
            EXPECT_EQ(read.rfind("error: deserialization error: " + bad.text, 0), 0u) << read;
            if (f.field != nullptr) {
                EXPECT_NE(read.find(std::string("`") + f.field + "`"), std::string::npos) << read;
            }
            // If the scanner answered here, the frame would not be left to the document reader,
            // and the refusal checked above would never be reached through it.
            EXPECT_EQ(v.scan(frame), std::nullopt) << "the scanner took " << printable(frame);
        }
    }
}

// Order pushes no order can make: a fill beyond the order's quantity, a
// negative price. Each is refused as a whole, like a negative figure, so the
// stream drops it and delivers the next push. `refused` is the start of the
// reader's error, or null for a push that must read, with `reads` in its
// order (a market buy sized in the quote, whose quote amount is no base
// quantity, filled beyond it; a Kraken Futures order, whose "qty" is what
// remains, filled beyond it). `kind` picks the reader of a venue whose private
// feeds differ by market.
struct OrderPush {
    // Looked up by venue_named(). coinbase and upbit have no rows in this table.
    const char* venue;
    std::string frame;
    // Compared as the start of the error after its kind. A plain pointer, so it must point to
    // something that lives as long as the table: a literal, or kBeyond.
    const char* refused;
    // Anything but spot sends the frame to the private reader of that market, found among the
    // venue's samples, instead of the document reader.
    MarketKind kind = kSpot;
    // Looked for anywhere in the rendered order, and used only when `refused` is null. The comma
    // at the end closes the last figure, so a fill of 1000 or 100.5 would not pass for 100. A row
    // that sets this must also write out `kind`, as the fields are filled by position.
    const char* reads = "quantity: 100, filled_quantity: 100,";
};

// Matches the rows that fill 5 on an order of 0.01. It has to be defined above the table, which
// stores a pointer into it, and it must stay const, because a change to the string could leave
// those pointers dangling.
const std::string kBeyond = "filled quantity 5 beyond the order's quantity 0.01";

// A quote-sized market buy shows why a fill beyond the written size is not always wrong: 10 is
// quote money and 100 the base bought, so the order must read with quantity 100. On Kraken Futures
// the quantity is what remains plus what is filled: 0 + 100 gives 100, and 0.01 + 5 gives 5.01. In
// the rows for a stop price the other price is zero or positive, so the error must name the stop's
// own key, `P` or `stop_price`.
const OrderPush kOrderPushes[] = {
    {"binance", R"({"e":"executionReport","s":"BTCUSDT","i":1,"S":"BUY","o":"LIMIT","X":"PARTIALLY_FILLED","q":"0.01","z":"5","p":"1"})",
     kBeyond.c_str()},
    {"binance", R"({"e":"executionReport","s":"BTCUSDT","i":1,"S":"BUY","o":"LIMIT","X":"NEW","q":"0.01","z":"0","p":"-1"})",
     "negative price -1 in field `p`"},
    {"binance", R"({"e":"executionReport","s":"BTCUSDT","i":1,"S":"BUY","o":"STOP_LOSS","X":"NEW","q":"0.01","z":"0","p":"0","P":"-2"})",
     "negative price -2 in field `P`"},

    {"okx", R"({"arg":{"channel":"orders"},"data":[{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"limit","state":"partially_filled","sz":"0.01","accFillSz":"5","px":"1"}]})",
     kBeyond.c_str()},
    {"okx", R"({"arg":{"channel":"orders"},"data":[{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"limit","state":"live","sz":"0.01","accFillSz":"0","px":"-3"}]})",
     "negative price -3 in field `px`"},
    {"okx", R"({"arg":{"channel":"orders"},"data":[{"instId":"BTC-USDT","ordId":"1","side":"buy","ordType":"market","tgtCcy":"quote_ccy","state":"filled","sz":"10","accFillSz":"100","px":""}]})",
     nullptr},

    {"bybit", R"({"topic":"order","data":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Limit","orderStatus":"PartiallyFilled","qty":"0.01","cumExecQty":"5","price":"1"}]})",
     kBeyond.c_str()},
    {"bybit", R"({"topic":"order","data":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Limit","orderStatus":"New","qty":"0.01","cumExecQty":"0","price":"-1"}]})",
     "negative price -1 in field `price`"},
    {"bybit", R"({"topic":"order","data":[{"symbol":"BTCUSDT","orderId":"1","side":"Buy","orderType":"Market","marketUnit":"quoteCoin","orderStatus":"Filled","qty":"10","cumExecQty":"100","price":"0"}]})",
     nullptr},

    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"BTCUSDT","orderId":"1","size":"0.01","orderType":"limit","side":"buy","status":"partially_filled","accBaseVolume":"5","price":"1"}]})",
     kBeyond.c_str()},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"BTCUSDT","orderId":"1","size":"0.01","orderType":"limit","side":"buy","status":"live","price":"-1"}]})",
     "negative price -1 in field `price`"},
    {"bitget", R"({"action":"update","arg":{"instType":"SPOT","channel":"orders","instId":"default"},"data":[{"instId":"BTCUSDT","orderId":"1","size":"10","orderType":"market","side":"buy","status":"filled","accBaseVolume":"100"}]})",
     nullptr},

    {"kucoin", R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"limit","side":"buy","orderId":"o","size":"0.01","filledSize":"5","price":"1","status":"match"}})",
     kBeyond.c_str()},
    {"kucoin", R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"limit","side":"buy","orderId":"o","size":"0.01","filledSize":"0","price":"-1","status":"open"}})",
     "negative price -1 in field `price`"},
    {"kucoin", R"({"type":"message","topic":"/spotMarket/tradeOrders","data":{"symbol":"BTC-USDT","orderType":"market","side":"buy","orderId":"o","funds":"10","filledSize":"100","status":"done"}})",
     nullptr},

    {"gateio", R"({"channel":"spot.orders","event":"update","result":[{"id":"1","currency_pair":"BTC_USDT","type":"limit","side":"buy","amount":"0.01","filled_amount":"5","price":"1","status":"open"}]})",
     kBeyond.c_str()},
    {"gateio", R"({"channel":"spot.orders","event":"update","result":[{"id":"1","currency_pair":"BTC_USDT","type":"limit","side":"buy","amount":"0.01","left":"0.01","price":"-1","status":"open"}]})",
     "negative price -1 in field `price`"},
    {"gateio", R"({"channel":"spot.orders","event":"update","result":[{"id":"1","currency_pair":"BTC_USDT","type":"market","side":"buy","amount":"10","filled_amount":"100","price":"0","status":"closed"}]})",
     nullptr},

    {"htx", R"({"action":"push","ch":"orders#btcusdt","data":{"orderSize":"0.01","execAmt":"5","orderPrice":"1","type":"buy-limit","orderId":1,"orderStatus":"partial-filled","symbol":"btcusdt"}})",
     kBeyond.c_str()},
    {"htx", R"({"action":"push","ch":"orders#btcusdt","data":{"orderSize":"0.01","orderPrice":"-1","type":"buy-limit","orderId":1,"orderStatus":"submitted","symbol":"btcusdt"}})",
     "negative price -1 in field `orderPrice`"},

    {"kraken", R"({"channel":"executions","type":"update","data":[{"order_id":"O1","symbol":"BTC/USD","order_qty":0.01,"cum_qty":5,"side":"buy","order_type":"limit","order_status":"partially_filled","limit_price":1}]})",
     kBeyond.c_str()},
    {"kraken", R"({"channel":"executions","type":"update","data":[{"order_id":"O1","symbol":"BTC/USD","order_qty":0.01,"side":"buy","order_type":"limit","order_status":"new","limit_price":-1}]})",
     "negative price -1 in field `limit_price`"},
    {"kraken", R"({"feed":"open_orders","order":{"instrument":"PF_XBTUSD","qty":0.01,"filled":0,"limit_price":-1,"stop_price":0,"type":"limit","order_id":"o1","direction":0},"is_cancel":false,"reason":"new_placed_order_by_user"})",
     "negative price -1 in field `limit_price`", kFutures},
    {"kraken", R"({"feed":"open_orders_snapshot","account":"a","orders":[{"instrument":"PF_XBTUSD","qty":0.01,"filled":0,"limit_price":7200,"stop_price":-2,"type":"stop","order_id":"o1","direction":1}]})",
     "negative price -2 in field `stop_price`", kFutures},
    {"kraken", R"({"feed":"open_orders","order":{"instrument":"PF_XBTUSD","qty":0,"filled":100,"limit_price":1,"type":"limit","order_id":"o1","direction":0},"is_cancel":false,"reason":"partial_fill"})",
     nullptr, kFutures},
    {"kraken", R"({"feed":"open_orders_snapshot","account":"a","orders":[{"instrument":"PF_XBTUSD","qty":0.01,"filled":5,"limit_price":1,"type":"limit","order_id":"o1","direction":0}]})",
     nullptr, kFutures, "quantity: 5.01, filled_quantity: 5,"},
};

// The venue's reading of an order push: its stream document reader, or the
// private reader of the market the push belongs to.
std::string read_push(const VenueUnderTest& v, const OrderPush& push) {
    // Spot pushes need no lookup and come back as the document reader's text.
    if (push.kind == kSpot) return v.document(push.frame);
    // A sample can match the market and still have no private reader, so both are checked before
    // the call. Calling an empty one would throw instead of naming the venue that lacks it.
    for (const MarketSample& sample : v.samples)
        if (sample.market == push.kind && sample.read_private) return render(sample.read_private(push.frame));
    ADD_FAILURE() << push.venue << " has no private reader for " << variant_name(push.kind);
    // The empty text cannot pass as a reading: it neither begins with an error nor contains the
    // expected order, so the caller's checks fail as well.
    return {};
}

// Runs each push once, without marks or sound twins, since the frames are written out in full. The
// rows with a null `refused` do the work of the sound case: they show that the rule on fills does
// not turn away orders that are possible.
TEST(VenueNumbers, ImpossibleOrderPushesAreRefusedAsAWhole) {
    for (const OrderPush& push : kOrderPushes) {
        const VenueUnderTest& v = venue_named(push.venue);
        SCOPED_TRACE(std::string(push.venue) + " " + push.frame);
        const std::string read = read_push(v, push);
        // For a push that must read, both checks are needed: no error, and the quantity worked out
        // as the row expects. The scanner is not asked, as the row makes no demand on whether it
        // takes such a frame.
        if (push.refused == nullptr) {
            EXPECT_EQ(read.rfind("error: ", 0), std::string::npos) << read;
            EXPECT_NE(read.find(push.reads), std::string::npos) << read;
            continue;
        }
        // The message must stand first, right after the error kind, so no event read from the same
        // push may come before it in the text.
        EXPECT_EQ(read.rfind("error: deserialization error: " + std::string(push.refused), 0), 0u) << read;
        // Holds for the futures pushes too, although their reading came from a market's private
        // reader: the scanner must leave a refused frame alone whichever reader it belongs to.
        EXPECT_EQ(v.scan(push.frame), std::nullopt) << "the scanner took " << printable(push.frame);
    }
}

}  // namespace
}  // namespace olvane::testing
