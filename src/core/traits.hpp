// The backend traits, and the records that cross them but belong to no single
// backend: order request, OCO request, credentials, client configuration, clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "core/transport.hpp"

namespace olvane {

struct OrderRequest {
    Symbol market;
    Side side = Side::Buy;
    OrderType type = OrderType::Market;
    Decimal quantity;
    std::optional<Decimal> price;
    std::optional<Decimal> stop_price;
    TimeInForce time_in_force = TimeInForce::Gtc;
    std::optional<std::string> client_order_id;
    bool reduce_only = false;
    bool post_only = false;
    SelfTradePrevention stp = SelfTradePrevention::None;

    // The order checks every backend runs before anything else (the venue
    // clients on every order path, batch legs included): "quantity must be
    // positive", "limit order requires a price", "price must be positive",
    // "stop order requires a stop price", "stop price must be positive",
    // "post-only order requires a limit price".
    Status validate() const;

    friend bool operator==(const OrderRequest&, const OrderRequest&) = default;
};

// One-cancels-other bracket: take-profit `price`, stop trigger `stop_price`.
struct OcoRequest {
    Symbol symbol;
    Side side = Side::Buy;
    Decimal quantity;
    Decimal price;
    Decimal stop_price;
    std::optional<Decimal> stop_limit_price;
    std::optional<std::string> list_client_order_id;
};

// Key material; every text is wiped over its whole allocation when released.
struct Credentials {
    SecretString api_key;
    SecretString api_secret;
    std::optional<SecretString> passphrase;
    std::optional<SecretString> private_key;
};

struct ClientConfig {
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy;
    std::chrono::milliseconds timeout{10000};
    std::uint64_t recv_window = 5000;
    bool testnet = false;
    PositionMode position_mode = PositionMode::OneWay;
    MarginMode margin_mode = MarginMode::Cross;
    MarketKind market_kind = MarketKind::Spot;
};

// A callable time source: signed milliseconds since the Unix epoch.
using Clock = std::function<std::int64_t()>;

struct SystemClock {
    // Wall clock; a time before the epoch is returned as negative milliseconds.
    static std::int64_t now_ms() noexcept;
    // The conversion now_ms applies: floor to whole milliseconds, negative before the epoch.
    static std::int64_t to_unix_ms(std::chrono::system_clock::time_point t) noexcept;
    std::int64_t operator()() const noexcept { return now_ms(); }
};

// Receives a poll's events one at a time, oldest first, as they are made.
class EventSink {
public:
    virtual void take(Event&& event) = 0;

protected:
    ~EventSink() = default;
};

// ---- backend traits (operations in slot order) ----

class MarketData {
public:
    virtual ~MarketData() = default;
    virtual Result<Ticker> ticker(const Symbol& market) = 0;
    virtual Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                               std::uint32_t limit) = 0;
    virtual Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) = 0;
    virtual Status subscribe_trades(const Symbol& market) = 0;
    virtual Status subscribe_book(const Symbol& market) = 0;
    virtual Status subscribe_ticker(const Symbol& market) = 0;
    // Never fails; oldest first.
    virtual std::vector<Event> poll_events() = 0;
    // The events poll_events would return, in its order, handed to `sink` as
    // they are made: a caller converting them never holds a whole burst of
    // them at once. This default polls, then hands them over.
    virtual void poll_events_into(EventSink& sink) {
        for (Event& e : poll_events()) sink.take(std::move(e));
    }
};

class Trading {
public:
    virtual ~Trading() = default;
    virtual Result<Order> place_order(const OrderRequest& request) = 0;
    virtual Status cancel_order(const Symbol& market, const std::string& order_id) = 0;
    virtual Result<Order> query_order(const Symbol& market, const std::string& order_id) = 0;
    virtual Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) = 0;
    virtual Result<std::vector<Balance>> balances() = 0;
};

class Venue : public virtual MarketData, public virtual Trading {
public:
    // "paper", "replay" or the venue's lower-case name.
    virtual std::string_view name() const = 0;
};

class UserDataStream : public virtual MarketData {
public:
    virtual Status subscribe_user_data() = 0;
    virtual Status keepalive_user_data() = 0;
};

class DerivativesTrading {
public:
    virtual ~DerivativesTrading() = default;
    virtual Result<std::vector<Position>> positions(const std::optional<Symbol>& market) = 0;
    virtual Status set_leverage(const Symbol& market, std::uint32_t leverage) = 0;
    virtual Status set_margin_mode(const Symbol& market, MarginMode mode) = 0;
    virtual Result<Order> close_position(const Symbol& market) = 0;
};

class WsTrading {
public:
    virtual ~WsTrading() = default;
    virtual Result<Order> place_order_ws(const OrderRequest& request) = 0;
    virtual Status cancel_order_ws(const Symbol& market, const std::string& order_id) = 0;
};

using BatchLeg = Result<Order>;

class AdvancedTrading {
public:
    virtual ~AdvancedTrading() = default;
    virtual Result<Order> amend_order(const Symbol& market, const std::string& order_id,
                                      const std::optional<Decimal>& new_price,
                                      const std::optional<Decimal>& new_quantity) = 0;
    virtual Result<std::vector<BatchLeg>> place_batch(const std::vector<OrderRequest>& requests) = 0;
    virtual Status cancel_batch(const Symbol& market, const std::vector<std::string>& order_ids) = 0;
    virtual Result<std::vector<Order>> place_oco(const OcoRequest& request) = 0;
};

// A live client of one of the eight trading venues implements all five.
class LiveClient : public Venue,
                   public UserDataStream,
                   public DerivativesTrading,
                   public WsTrading,
                   public AdvancedTrading {};

}  // namespace olvane
