// Bybit's facts: names, markets, hosts, endpoints, stream topics, keep-alive
// and the error table. Data only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/exchanges/kit/errors.hpp"
#include "core/exchanges/kit/venue.hpp"

namespace olvane::bybit {

// The words its orders, trades and order records give a side.
inline constexpr kit::SideWords kSides{"Buy", "Sell"};

inline constexpr kit::Capabilities kCapabilities{
    .name = "bybit",
    .reports = "bybit",
    .display = "Bybit",
    .routed = kit::kSpotAndUsdM,
    .connect_routes = {MarketKind::Spot, MarketKind::UsdMFutures, MarketKind::CoinMFutures},
    .has_testnet = true,
    .serves_services = true,
    .ws_place = {kit::kSpotAndUsdM, {}},
    .ws_cancel = {kit::kSpotAndUsdM, {}},
    .oco = {{}, "Bybit has no OCO order-list; attach takeProfit/stopLoss to the order"},
    .amend = {kit::kSpotAndUsdM, {}},
    // orderLinkId: at most 36 letters, digits, '-' and '_'.
    .client_ids = {.spot = kit::ClientIdForm{.prefix = kit::kClientIdPrefix},
                   .futures = kit::ClientIdForm{.prefix = kit::kClientIdPrefix}},
};

// One REST host per environment; the public stream path names the category.
inline constexpr kit::HostRow kHosts[] = {
    {MarketKind::Spot, false, "https://api.bybit.com", "wss://stream.bybit.com/v5/public/spot",
     "wss://stream.bybit.com/v5/private", "wss://stream.bybit.com/v5/trade"},
    {MarketKind::UsdMFutures, false, "https://api.bybit.com", "wss://stream.bybit.com/v5/public/linear",
     "wss://stream.bybit.com/v5/private", "wss://stream.bybit.com/v5/trade"},
    {MarketKind::Spot, true, "https://api-testnet.bybit.com", "wss://stream-testnet.bybit.com/v5/public/spot",
     "wss://stream-testnet.bybit.com/v5/private", "wss://stream-testnet.bybit.com/v5/trade"},
    {MarketKind::UsdMFutures, true, "https://api-testnet.bybit.com",
     "wss://stream-testnet.bybit.com/v5/public/linear", "wss://stream-testnet.bybit.com/v5/private",
     "wss://stream-testnet.bybit.com/v5/trade"},
};

// REST paths.
inline constexpr std::string_view kTickers = "/v5/market/tickers";
inline constexpr std::string_view kKline = "/v5/market/kline";
inline constexpr std::string_view kOrderbook = "/v5/market/orderbook";
inline constexpr std::string_view kOrderCreate = "/v5/order/create";
inline constexpr std::string_view kOrderCancel = "/v5/order/cancel";
inline constexpr std::string_view kOrderAmend = "/v5/order/amend";
inline constexpr std::string_view kOrderRealtime = "/v5/order/realtime";
inline constexpr std::string_view kOrderHistory = "/v5/order/history";
inline constexpr std::string_view kBatchCreate = "/v5/order/create-batch";
inline constexpr std::string_view kBatchCancel = "/v5/order/cancel-batch";
inline constexpr std::string_view kWalletBalance = "/v5/account/wallet-balance";
inline constexpr std::string_view kPositionList = "/v5/position/list";
inline constexpr std::string_view kSetLeverage = "/v5/position/set-leverage";
// The margin mode of a unified account is the whole account's: read from its
// info, set by its own switch.
inline constexpr std::string_view kAccountInfo = "/v5/account/info";
inline constexpr std::string_view kSetMarginMode = "/v5/account/set-margin-mode";
inline constexpr std::string_view kIsolatedMargin = "ISOLATED_MARGIN";
inline constexpr std::string_view kRegularMargin = "REGULAR_MARGIN";    // cross margin
inline constexpr std::string_view kPortfolioMargin = "PORTFOLIO_MARGIN";  // cross margin, by portfolio risk

// Largest pages the list endpoints serve; longer lists continue by cursor.
inline constexpr std::string_view kOrderPageLimit = "50";
inline constexpr std::string_view kPositionPageLimit = "200";
// Without a market, the linear lists need a settle coin.
inline constexpr std::string_view kSettleCoin = "USDT";
inline constexpr std::string_view kAccountType = "UNIFIED";

// Spot conditional orders rest in a book of their own: placed, cancelled and
// listed with orderFilter=StopOrder (cancel and placement take Order when it
// is left out; the batch cancel does not take it). Linear conditional orders
// are plain orders.
inline constexpr std::string_view kStopOrderFilter = "StopOrder";
// The marketUnit of a spot market order whose "qty" is in the quote coin.
inline constexpr std::string_view kQuoteUnit = "quoteCoin";
// stopOrderType of a plain order.
inline constexpr std::string_view kPlainStopTypes[] = {"", "UNKNOWN"};

// Signed-request headers, in the order they are sent.
inline constexpr std::string_view kKeyHeader = "X-BAPI-API-KEY";
inline constexpr std::string_view kTimestampHeader = "X-BAPI-TIMESTAMP";
inline constexpr std::string_view kWindowHeader = "X-BAPI-RECV-WINDOW";
inline constexpr std::string_view kSignHeader = "X-BAPI-SIGN";

// Public topics: prefix + market id ("publicTrade.BTCUSDT").
inline constexpr std::string_view kTradeTopic = "publicTrade.";
inline constexpr std::string_view kBookTopic = "orderbook.50.";
inline constexpr std::string_view kTickerTopic = "tickers.";
inline constexpr std::string_view kPrivateSubscribe = R"({"op":"subscribe","args":["order","wallet"]})";
// Signed by the stream and trade-session auth, followed by the expiry.
inline constexpr std::string_view kAuthPrehash = "GET/realtime";
// The auth's validity window when the configured one does not fit.
inline constexpr std::uint64_t kDefaultWindow = 5000;

// The venue closes a connection that sends no ping for ten minutes and asks
// for one every 20 seconds: public, private and trade connections alike.
inline constexpr std::string_view kPing = R"({"op":"ping"})";
inline constexpr std::chrono::milliseconds kPingInterval{20000};

// Quote coins a market id may end with, tried in this order.
inline constexpr std::string_view kQuoteSuffixes[] = {"USDT", "USDC", "EUR", "BTC", "ETH", "USD"};

// Candle intervals as the caller writes them and as the venue takes them;
// any other text goes to the venue unchanged.
inline constexpr std::pair<std::string_view, std::string_view> kIntervals[] = {
    {"1m", "1"},   {"3m", "3"},   {"5m", "5"},    {"15m", "15"}, {"30m", "30"}, {"1h", "60"}, {"2h", "120"},
    {"4h", "240"}, {"6h", "360"}, {"12h", "720"}, {"1d", "D"},   {"1w", "W"},   {"1M", "M"},
};

// retCode of a reply. 10001 is the venue's parameter error, not an
// authentication failure: the caller needs its code and text. 110043 says
// that the leverage already is what was asked.
inline constexpr kit::ErrorRule kErrors[] = {
    {"10003", kit::Outcome::AuthenticationFailed}, {"10004", kit::Outcome::AuthenticationFailed},
    {"10005", kit::Outcome::AuthenticationFailed}, {"10007", kit::Outcome::AuthenticationFailed},
    {"33004", kit::Outcome::AuthenticationFailed}, {"10006", kit::Outcome::RateLimited},
    {"10018", kit::Outcome::RateLimited},          {"110001", kit::Outcome::NotFound},
    {"170213", kit::Outcome::NotFound},            {"110004", kit::Outcome::InsufficientBalance},
    {"110007", kit::Outcome::InsufficientBalance}, {"170131", kit::Outcome::InsufficientBalance},
    {"110043", kit::Outcome::Success},
};

}  // namespace olvane::bybit
