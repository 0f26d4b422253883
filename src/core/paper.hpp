// Offline paper account: a simulated spot account filled against prices that
// the caller sets. Market orders, and limit orders that cross the last price,
// fill at once and in full at the last price moved by the slippage and pay the
// taker fee in the quote asset; other limit orders rest with their funds
// reserved until cancelled and are never matched later.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "core/traits.hpp"

namespace olvane {

// Basis points as a fraction: x / 10000 in the decimal type.
std::optional<Decimal> bps_to_fraction(const Decimal& bps) noexcept;

// The paper account's balances. Each asset gets an id when its entry is
// created, in order of creation, and keeps it: a queued snapshot names its
// assets by id instead of copying their texts. Listings follow the byte order
// of the asset text.
class BalanceTable {
public:
    std::optional<std::uint32_t> find(std::string_view asset) const noexcept;
    const Balance& at(std::uint32_t id) const noexcept { return entries_[id]; }
    Balance& at(std::uint32_t id) noexcept { return entries_[id]; }
    std::size_t size() const noexcept { return entries_.size(); }
    // The ids in byte order of the asset text.
    const std::vector<std::uint32_t>& in_order() const noexcept { return order_; }

    // Room for `extra` more entries, so that adopting them cannot fail.
    void reserve_more(std::size_t extra);
    // Takes `b`, whose asset has no entry yet, as a new entry; the room must
    // have been reserved. Allocates nothing.
    std::uint32_t adopt(Balance&& b) noexcept;
    // The entry of `asset`, created as 0 free / 0 locked when missing. The
    // reference holds until the next entry is created.
    Balance& entry(std::string_view asset);

private:
    std::vector<Balance> entries_;     // by id
    std::vector<std::uint32_t> order_;  // ids, byte order of the asset text
};

// An accepted order as the account keeps it: 80 bytes where an Order takes
// 216, since a backtest keeps every order it placed and each new byte is
// fresh memory to fault in. Its number is its place in the table (the id
// "paper-N" is written from it when read); its market and client id are
// indices into lists the account keeps once.
struct KeptOrder {
    Decimal quantity;
    Decimal filled_quantity;
    Decimal price;          // when has_price
    Decimal average_price;  // when has_average_price
    std::uint32_t market = 0;     // into the account's market symbols
    std::uint32_t client_id = 0;  // 0: none; else 1 + its index among the client ids
    Side side = Side::Buy;
    OrderType order_type = OrderType::Market;
    OrderStatus status = OrderStatus::New;
    bool has_price = false;
    bool has_average_price = false;
};

// The accepted orders by index, in blocks that never move, so that adding an
// order never copies the ones before it. (std::deque keeps few orders a block
// and so allocates often.)
class OrderTable {
public:
    OrderTable() = default;
    OrderTable(const OrderTable& o);
    OrderTable& operator=(const OrderTable& o);
    OrderTable(OrderTable&&) noexcept = default;
    OrderTable& operator=(OrderTable&&) noexcept = default;

    std::size_t size() const noexcept { return size_; }
    KeptOrder& operator[](std::size_t i) noexcept { return blocks_[i / kBlock][i % kBlock]; }
    const KeptOrder& operator[](std::size_t i) const noexcept { return blocks_[i / kBlock][i % kBlock]; }
    // Room for one more order, so that adding it cannot fail.
    void reserve_one();
    // Adds an order; the room must have been reserved. Allocates nothing.
    void push(const KeptOrder& o) noexcept;

private:
    static constexpr std::size_t kBlock = 512;
    std::vector<std::vector<KeptOrder>> blocks_;  // each reserved to kBlock
    std::size_t size_ = 0;
};

class PaperExchange final : public Venue {
    struct Queued;

public:
    // Empty account: no prices, no balances, no orders, all settings zero.
    PaperExchange() = default;

    // Stores the last price of a market; matches nothing and queues nothing.
    // Refuses a price at or below zero, changing nothing: a buy filled there
    // would be paid for taking the asset.
    Status set_price(const Symbol& market, const Decimal& price);
    // The stored price of `market`, for a caller that prices one market over
    // and over and writes it in place; null while the market has no price.
    // Prices are never removed, so it holds for this account's lifetime.
    Decimal* price_entry(const Symbol& market) noexcept;
    // Fees and slippage in basis points. The maker fee is kept but never
    // charged: every paper fill takes liquidity. Refuses, changing nothing, a
    // negative value (a fee that pays the taker, a slippage in the taker's
    // favour), a fee above 10000 (more than the whole notional, which would
    // take a seller's quote balance below zero) and a slippage of 10000 or
    // more (a sell filled at zero or below).
    Status set_fees(const Decimal& maker_bps, const Decimal& taker_bps, const Decimal& slippage_bps);
    // Seeding: adds `amount` to the free balance of `asset` (spelled exactly as
    // given), creating the entry. Fails, changing nothing, when the amount is
    // negative or the sum leaves the decimal range. Queues no event.
    Status credit_balance(std::string_view asset, const Decimal& amount);

    // ---- inspection (diagnostics and tests) ----
    std::optional<Decimal> price(const Symbol& market) const;
    std::optional<Balance> balance(std::string_view asset) const;
    // Every accepted order under its id, in the id text's byte order (built on
    // each call).
    std::map<std::string, Order> orders() const;
    // The queued events as poll_events would hand them over, queue untouched.
    std::vector<Event> queued_events() const;
    std::size_t queued_event_count() const noexcept { return queue_.size(); }
    // The number of the last accepted order (0 before the first): orders are
    // numbered densely from 1.
    std::uint64_t next_order_number() const noexcept { return orders_.size(); }
    const Decimal& maker_bps() const noexcept { return maker_bps_; }
    const Decimal& taker_bps() const noexcept { return taker_bps_; }
    const Decimal& slippage_bps() const noexcept { return slippage_bps_; }

    // An accepted order read where the account keeps it, for callers that
    // convert orders without building them. It reads the account on each
    // call, so a later cancel shows through it; valid while the account
    // lives.
    class OrderView {
    public:
        // Room for "paper-N" with any 64-bit N.
        using IdBuffer = std::array<char, 32>;

        std::uint64_t number() const noexcept { return index_ + 1; }
        // The id "paper-N", written into `buf`.
        std::string_view id(IdBuffer& buf) const noexcept;
        std::string id() const;
        const std::string* client_order_id() const noexcept;  // null: none
        const Symbol& symbol() const noexcept;
        Side side() const noexcept { return kept().side; }
        OrderType order_type() const noexcept { return kept().order_type; }
        OrderStatus status() const noexcept { return kept().status; }
        const Decimal& quantity() const noexcept { return kept().quantity; }
        const Decimal& filled_quantity() const noexcept { return kept().filled_quantity; }
        const Decimal* price() const noexcept { return kept().has_price ? &kept().price : nullptr; }
        const Decimal* average_price() const noexcept {
            return kept().has_average_price ? &kept().average_price : nullptr;
        }
        // The order as query_order gives it.
        Order to_order() const;

    private:
        friend class PaperExchange;
        OrderView(const PaperExchange& account, std::size_t index) noexcept : account_(&account), index_(index) {}
        const KeptOrder& kept() const noexcept { return account_->orders_[index_]; }
        const PaperExchange* account_;
        std::size_t index_;
    };

    // One queued event as the account keeps it, for callers that convert
    // events without building them: an order update names the order and the
    // status it had when queued (the one field of an order that changes
    // later), a balance update the balances as they were. Valid until the
    // queue is drained or another order is accepted.
    class QueuedEvent {
    public:
        bool is_order_update() const noexcept;
        OrderView order() const noexcept;
        OrderStatus status() const noexcept;
        std::size_t balance_count() const noexcept;
        const std::string& asset(std::size_t i) const noexcept;
        const Decimal& free(std::size_t i) const noexcept;
        const Decimal& locked(std::size_t i) const noexcept;
        // The event poll_events hands over for it.
        Event to_event() const;

    private:
        friend class PaperExchange;
        QueuedEvent(const PaperExchange& account, const Queued& q) noexcept : account_(&account), q_(&q) {}
        const PaperExchange* account_;
        const Queued* q_;
    };
    // Calls f(const QueuedEvent&) for each queued event, oldest first, while f
    // returns true; the queue is left as it is.
    template <class F>
    void for_each_queued(F&& f) const {
        for (const Queued& q : queue_) {
            if (!f(QueuedEvent(*this, q))) return;
        }
    }
    // Drops every queued event, as poll_events does once it has built them.
    void clear_queue() noexcept;

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<std::vector<Candle>> klines(const Symbol& market, const std::string& interval,
                                       std::uint32_t limit) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Status subscribe_trades(const Symbol& market) override;
    Status subscribe_book(const Symbol& market) override;
    Status subscribe_ticker(const Symbol& market) override;
    std::vector<Event> poll_events() override;

    // ---- Trading ----
    Result<Order> place_order(const OrderRequest& request) override;
    // place_order for a caller that reads the accepted order where the account
    // keeps it: the same checks and effects, without the copy. Only the
    // order's status may change later, by a cancel.
    Result<OrderView> place(const OrderRequest& request);
    Status cancel_order(const Symbol& market, const std::string& order_id) override;
    Result<Order> query_order(const Symbol& market, const std::string& order_id) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    std::string_view name() const override { return "paper"; }

    // The balance table's entry for `asset`, inserted as 0 free / 0 locked when
    // missing. The reference holds until the next entry is created.
    Balance& balance_entry(std::string_view asset);

private:
    // A queued event: an order update (the order's index and the status it
    // had) or a balance update (a stretch of `snapshots_`).
    struct Queued {
        std::size_t at;
        std::uint32_t count;
        OrderStatus status;
        bool is_order;
    };
    struct SnapshotEntry {
        std::uint32_t asset;
        Decimal free, locked;
    };
    // A priced market: its last price and, once they have entries, the ids
    // of its base and quote balances, so that a fill does not search the
    // balance table by text.
    struct Market {
        Decimal price;
        std::optional<std::uint32_t> base, quote;
        std::uint32_t symbol = 0;  // its index in symbols_
    };
    using Markets = std::unordered_map<Symbol, Market>;
    // The market last priced or looked up, by the address of its entry in
    // markets_ (whose nodes never move), so that a tape of one market and the
    // orders on it skip hashing its texts. A copied or moved account starts
    // without it.
    struct LastMarket {
        Markets::value_type* entry = nullptr;
        LastMarket() = default;
        LastMarket(const LastMarket&) noexcept {}
        LastMarket& operator=(const LastMarket&) noexcept {
            entry = nullptr;
            return *this;
        }
    };
    class Edit;

    Market* find_market(const Symbol& market) const;
    // The steps of place_order; the index of the accepted order. `copy`, when
    // given, receives a copy of it, made before anything changes.
    Result<std::size_t> place_order_impl(const OrderRequest& request, std::optional<Order>* copy);
    Result<std::size_t> rest_order(const OrderRequest& request, Market& market, const Decimal& limit_price,
                                   std::optional<Order>* copy);
    std::size_t accept(Edit& edit, KeptOrder& order, const std::optional<std::string>& client_order_id,
                       bool with_balances, std::optional<Order>* copy);
    Status cancel_order_impl(const std::string& order_id);
    // The index of the order with id text `id`, or none: only the exact text
    // "paper-N" of an accepted order N names one.
    std::optional<std::size_t> find_order(std::string_view id) const noexcept;
    // Room for the events of one operation, so that queueing them cannot fail.
    void make_room_for_events(bool with_balances, std::size_t new_entries);
    void queue_order_update(std::size_t index, OrderStatus status) noexcept;
    void queue_balance_update() noexcept;

    std::vector<Queued> queue_;  // oldest first; drained whole by poll_events
    std::vector<SnapshotEntry> snapshots_;
    Markets markets_;
    mutable LastMarket last_market_;
    Decimal maker_bps_;
    Decimal taker_bps_;
    Decimal slippage_bps_;
    // What the settings come to for a fill, kept with them so that no fill
    // has to divide: the taker fee as a fraction, and the price factors
    // 1 + s and 1 - s of the slippage fraction s; none where a value leaves
    // the decimal range.
    std::optional<Decimal> taker_fraction_ = Decimal();
    std::optional<Decimal> buy_factor_ = Decimal::from_i64(1);
    std::optional<Decimal> sell_factor_ = Decimal::from_i64(1);
    BalanceTable balances_;
    // Order N sits at index N-1: ids are dense and never reused, so a lookup
    // parses the id instead of searching a table that grows with every order.
    OrderTable orders_;
    // Every priced market's symbol, once, in order of first price; and the
    // client ids orders were given, in order of acceptance.
    std::vector<Symbol> symbols_;
    std::vector<std::string> client_ids_;
    // The open orders' ids in byte order of the text (paper-10 before paper-2),
    // the order every listing follows, with their index into orders_.
    std::map<std::string, std::size_t> open_orders_;
};

}  // namespace olvane
