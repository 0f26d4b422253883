#include "core/paper.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <exception>
#include <utility>

namespace olvane {

namespace {

constexpr const char* kOutOfRange = "order amount exceeds the decimal range";
constexpr const char* kOnlyMarketAndLimit = "paper exchange supports only market and limit orders";

ExchangeError out_of_range() { return ExchangeError::invalid_order(kOutOfRange); }

// Every refusal must leave the account exactly as it was, so an operation first
// stages the entries it changes (copies, with ready-made nodes for entries it
// creates) and only commits them once every amount has been computed and every
// allocation made. An operation touches at most two assets, the market's base
// and quote, so the staging is two fixed slots rather than a map.
class BalanceEdit {
public:
    using Table = std::map<std::string, Balance>;

    explicit BalanceEdit(Table& table) : table_(table) {}

    Balance& entry(const std::string& asset) {
        for (std::size_t i = 0; i < used_; ++i) {
            if (slots_[i].value.asset == asset) return slots_[i].value;
        }
        assert(used_ < slots_.size());
        Slot& s = slots_[used_];
        s.at = table_.find(asset);
        if (s.at != table_.end()) {
            s.value = s.at->second;
        } else {
            Table one;
            one.emplace(asset, Balance{asset, Decimal(), Decimal()});
            s.node = one.extract(one.begin());
            s.value = s.node.mapped();
        }
        ++used_;
        return s.value;
    }

    // The balance table as it will read after commit, in the table's order.
    std::vector<Balance> preview() const {
        std::array<const Slot*, 2> created{};
        std::size_t n_created = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            if (slots_[i].at == table_.end()) created[n_created++] = &slots_[i];
        }
        if (n_created == 2 && created[1]->value.asset < created[0]->value.asset) std::swap(created[0], created[1]);

        std::vector<Balance> out;
        out.reserve(table_.size() + n_created);
        std::size_t next_created = 0;
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            while (next_created < n_created && created[next_created]->value.asset < it->first) {
                out.push_back(created[next_created++]->value);
            }
            out.push_back(staged_value(it));
        }
        while (next_created < n_created) out.push_back(created[next_created++]->value);
        return out;
    }

    // Allocates nothing: existing entries get their amounts, new entries are
    // moved in as ready-made nodes.
    void commit() noexcept {
        for (std::size_t i = 0; i < used_; ++i) {
            Slot& s = slots_[i];
            if (s.at != table_.end()) {
                s.at->second.free = s.value.free;
                s.at->second.locked = s.value.locked;
            } else {
                s.node.mapped().free = s.value.free;
                s.node.mapped().locked = s.value.locked;
                table_.insert(std::move(s.node));
            }
        }
        used_ = 0;
    }

private:
    struct Slot {
        Table::iterator at;  // the table's entry, or end() for an entry to create
        Table::node_type node;
        Balance value;
    };

    const Balance& staged_value(Table::const_iterator it) const {
        for (std::size_t i = 0; i < used_; ++i) {
            if (slots_[i].at == it) return slots_[i].value;
        }
        return it->second;
    }

    Table& table_;
    std::array<Slot, 2> slots_;
    std::size_t used_ = 0;
};

// v += d and v -= d, refusing (and leaving v alone) when the result would
// leave the decimal range.
bool add_in_place(Decimal& v, const Decimal& d) {
    const auto r = v.checked_add(d);
    if (r) v = *r;
    return r.has_value();
}
bool sub_in_place(Decimal& v, const Decimal& d) {
    const auto r = v.checked_sub(d);
    if (r) v = *r;
    return r.has_value();
}
// Moves an amount between the free and locked parts of one entry.
bool shift(Decimal& from, Decimal& to, const Decimal& amount) {
    return sub_in_place(from, amount) && add_in_place(to, amount);
}

// free amount of an asset, 0 when the table has no entry for it
Decimal free_of(const std::map<std::string, Balance>& table, const std::string& asset) {
    auto it = table.find(asset);
    return it != table.end() ? it->second.free : Decimal();
}

struct Reserve {
    std::string asset;
    Decimal amount;
};

// What a resting order holds back: the base quantity for a sell, quantity
// times the limit price in the quote asset for a buy.
std::optional<Reserve> reserve_for(Side side, const Symbol& market, const Decimal& quantity,
                                   const std::optional<Decimal>& limit_price) {
    if (side == Side::Sell) return Reserve{market.base, quantity};
    const auto amount = quantity.checked_mul(limit_price.value_or(Decimal()));
    if (!amount) return std::nullopt;
    return Reserve{market.quote, *amount};
}

// Room for `extra` more events, so that the pushes of a commit cannot fail.
// Grows geometrically: reserving the exact size would copy the whole queue on
// every order between two polls.
void make_room(std::vector<Event>& events, std::size_t extra) {
    const std::size_t need = events.size() + extra;
    if (need > events.capacity()) events.reserve(std::max(need, events.capacity() * 2));
}

// An accepted order as the request describes it; the caller fills in the
// outcome (status, fills, prices).
Order order_from(const OrderRequest& request, std::uint64_t number, OrderStatus status) {
    Order o;
    o.id = "paper-" + std::to_string(number);
    o.client_order_id = request.client_order_id;
    o.symbol = request.market;
    o.side = request.side;
    o.order_type = request.type;
    o.status = status;
    o.quantity = request.quantity;
    return o;
}

struct AccountTables {
    std::deque<Order>& orders;
    std::map<std::string, std::size_t>& open_orders;
    std::vector<Event>& events;
};

// Records an accepted order: staged balances, the order under its number (and
// among the open ones when it rests), its OrderUpdate and (for fills) the whole
// balance table. Everything that can fail happens before the first change.
Order accept(AccountTables t, BalanceEdit& edit, Order order, bool with_balances) {
    std::map<std::string, std::size_t> open_node;
    if (is_open_status(order.status)) open_node.emplace(order.id, t.orders.size());
    Event order_event{std::in_place_index<4>, order};
    std::optional<Event> balance_event;
    if (with_balances) balance_event.emplace(std::in_place_index<5>, BalanceUpdate{edit.preview()});
    make_room(t.events, 2);
    t.orders.push_back(order);  // the last step that may fail; it changes nothing when it does

    // Commit: nothing below allocates or fails.
    edit.commit();
    if (!open_node.empty()) t.open_orders.insert(open_node.extract(open_node.begin()));
    t.events.push_back(std::move(order_event));
    if (balance_event) t.events.push_back(std::move(*balance_event));
    return order;
}

// Nothing may escape a trait operation: an allocation failure becomes an error
// value. The state is untouched in that case, since every mutation happens
// after the last allocation.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        return ExchangeError::venue("internal", "paper exchange could not allocate memory");
    }
}

}  // namespace

std::optional<Decimal> bps_to_fraction(const Decimal& bps) noexcept {
    return bps.checked_div(Decimal::from_i64(10000));
}

void PaperExchange::set_price(const Symbol& market, const Decimal& price) {
    prices_.insert_or_assign(market, price);
}

void PaperExchange::set_fees(const Decimal& maker_bps, const Decimal& taker_bps,
                             const Decimal& slippage_bps) {
    maker_bps_ = maker_bps;
    taker_bps_ = taker_bps;
    slippage_bps_ = slippage_bps;
    taker_fraction_ = bps_to_fraction(taker_bps);
    slippage_fraction_ = bps_to_fraction(slippage_bps);
}

Status PaperExchange::credit_balance(std::string_view asset, const Decimal& amount) {
    const auto it = balances_.find(std::string(asset));
    const Decimal current = it != balances_.end() ? it->second.free : Decimal();
    Decimal sum = current;
    if (!add_in_place(sum, amount)) return ExchangeError::invalid_order("balance exceeds the decimal range");
    balance_entry(asset).free = sum;
    return {};
}

Balance& PaperExchange::balance_entry(std::string_view asset) {
    std::string key(asset);
    auto it = balances_.find(key);
    if (it != balances_.end()) return it->second;
    Balance fresh{key, Decimal(), Decimal()};
    return balances_.emplace(std::move(key), std::move(fresh)).first->second;
}

std::optional<Decimal> PaperExchange::price(const Symbol& market) const {
    auto it = prices_.find(market);
    if (it == prices_.end()) return std::nullopt;
    return it->second;
}

std::optional<Balance> PaperExchange::balance(std::string_view asset) const {
    auto it = balances_.find(std::string(asset));
    if (it == balances_.end()) return std::nullopt;
    return it->second;
}

Result<Ticker> PaperExchange::ticker(const Symbol& market) {
    return guarded([&]() -> Result<Ticker> {
        auto it = prices_.find(market);
        if (it == prices_.end()) return ExchangeError::not_found("no paper price set for " + market.to_string());
        Ticker t;
        t.symbol = market;
        t.last = it->second;
        t.bid = it->second;
        t.ask = it->second;
        return t;
    });
}

Result<std::vector<Candle>> PaperExchange::klines(const Symbol&, const std::string&, std::uint32_t) {
    return ExchangeError::unsupported(
        "paper exchange has no historical data; pair it with a live or replay feed");
}

Result<OrderBookSnapshot> PaperExchange::order_book(const Symbol&, std::uint32_t) {
    return ExchangeError::unsupported("paper exchange has no depth feed; pair it with a live or replay feed");
}

Status PaperExchange::subscribe_trades(const Symbol&) { return {}; }
Status PaperExchange::subscribe_book(const Symbol&) { return {}; }
Status PaperExchange::subscribe_ticker(const Symbol&) { return {}; }

std::vector<Event> PaperExchange::poll_events() {
    std::vector<Event> out;
    out.swap(events_);
    return out;
}

Result<Order> PaperExchange::place_order(const OrderRequest& request) {
    return guarded([&] { return place_order_impl(request); });
}

Result<Order> PaperExchange::place_order_impl(const OrderRequest& request) {
    OLV_CHECK(request.validate());
    if (is_stop(request.type)) return ExchangeError::invalid_order(kOnlyMarketAndLimit);

    const auto price_it = prices_.find(request.market);
    if (price_it == prices_.end()) {
        return ExchangeError::not_found("no paper price set for " + request.market.to_string());
    }
    const Decimal last = price_it->second;
    const bool buy = request.side == Side::Buy;

    if (request.type == OrderType::Limit) {
        const Decimal& limit = *request.price;  // present: validate checked it
        const bool marketable = buy ? limit >= last : limit <= last;
        if (!marketable) return rest_order(request, limit);
    }

    if (request.post_only) {
        return ExchangeError::order_rejected("post_only", "post-only order would take liquidity");
    }

    // Fill price F = P x (1 +/- s), notional N = q x F, fee = N x taker fraction.
    const auto& slip = slippage_fraction_;
    const auto& taker = taker_fraction_;
    if (!slip || !taker) return out_of_range();
    const Decimal one = Decimal::from_i64(1);
    const auto factor = buy ? one.checked_add(*slip) : one.checked_sub(*slip);
    if (!factor) return out_of_range();
    const auto fill = last.checked_mul(*factor);
    if (!fill) return out_of_range();
    const auto notional = request.quantity.checked_mul(*fill);
    if (!notional) return out_of_range();
    const auto fee = notional->checked_mul(*taker);
    if (!fee) return out_of_range();

    const std::string& base = request.market.base;
    const std::string& quote = request.market.quote;
    BalanceEdit edit(balances_);
    if (buy) {
        const auto cost = notional->checked_add(*fee);
        if (!cost) return out_of_range();
        if (free_of(balances_, quote) < *cost) return ExchangeError::insufficient_balance();
        // base may equal quote: both steps then act on the one staged entry
        if (!sub_in_place(edit.entry(quote).free, *cost) || !add_in_place(edit.entry(base).free, request.quantity)) {
            return out_of_range();
        }
    } else {
        const auto proceeds = notional->checked_sub(*fee);
        if (!proceeds) return out_of_range();
        if (free_of(balances_, base) < request.quantity) return ExchangeError::insufficient_balance();
        if (!sub_in_place(edit.entry(base).free, request.quantity) || !add_in_place(edit.entry(quote).free, *proceeds)) {
            return out_of_range();
        }
    }

    Order order = order_from(request, next_order_number() + 1, OrderStatus::Filled);
    order.filled_quantity = request.quantity;
    order.price = request.price;
    order.average_price = *fill;
    return accept({orders_, open_orders_, events_}, edit, std::move(order), true);
}

Result<Order> PaperExchange::rest_order(const OrderRequest& request, const Decimal& limit_price) {
    const auto reserve = reserve_for(request.side, request.market, request.quantity, limit_price);
    if (!reserve) return out_of_range();
    if (free_of(balances_, reserve->asset) < reserve->amount) return ExchangeError::insufficient_balance();

    BalanceEdit edit(balances_);
    Balance& entry = edit.entry(reserve->asset);
    if (!shift(entry.free, entry.locked, reserve->amount)) return out_of_range();

    Order order = order_from(request, next_order_number() + 1, OrderStatus::New);
    order.price = limit_price;
    return accept({orders_, open_orders_, events_}, edit, std::move(order), false);
}

Status PaperExchange::cancel_order(const Symbol&, const std::string& order_id) {
    // The market is not consulted: order ids are unique across markets.
    return guarded([&] { return cancel_order_impl(order_id); });
}

Status PaperExchange::cancel_order_impl(const std::string& id) {
    const auto open = open_orders_.find(id);
    if (open == open_orders_.end()) return ExchangeError::not_found("no open paper order " + id);
    Order& resting = orders_[open->second];
    const auto reserve = reserve_for(resting.side, resting.symbol, resting.quantity, resting.price);
    if (!reserve) return out_of_range();

    BalanceEdit edit(balances_);
    Balance& entry = edit.entry(reserve->asset);
    if (!shift(entry.locked, entry.free, reserve->amount)) return out_of_range();

    Order canceled = resting;
    canceled.status = OrderStatus::Canceled;
    Event order_event{std::in_place_index<4>, std::move(canceled)};
    Event balance_event{std::in_place_index<5>, BalanceUpdate{edit.preview()}};
    make_room(events_, 2);

    resting.status = OrderStatus::Canceled;
    open_orders_.erase(open);
    edit.commit();
    events_.push_back(std::move(order_event));
    events_.push_back(std::move(balance_event));
    return {};
}

const Order* PaperExchange::find_order(std::string_view id) const noexcept {
    constexpr std::string_view prefix = "paper-";
    if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix) return nullptr;
    const std::string_view digits = id.substr(prefix.size());
    if (digits.front() < '1' || digits.front() > '9') return nullptr;  // no sign, no leading zero
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number > orders_.size()) return nullptr;
    return &orders_[number - 1];
}

std::map<std::string, Order> PaperExchange::orders() const {
    std::map<std::string, Order> out;
    for (const Order& o : orders_) out.emplace(o.id, o);
    return out;
}

Result<Order> PaperExchange::query_order(const Symbol&, const std::string& order_id) {
    return guarded([&]() -> Result<Order> {
        const Order* order = find_order(order_id);
        if (!order) return ExchangeError::not_found("no paper order " + order_id);
        return *order;
    });
}

Result<std::vector<Order>> PaperExchange::open_orders(const std::optional<Symbol>& market) {
    return guarded([&]() -> Result<std::vector<Order>> {
        std::vector<Order> out;
        for (const auto& [id, index] : open_orders_) {
            const Order& order = orders_[index];
            if (market && !(order.symbol == *market)) continue;
            out.push_back(order);
        }
        return out;
    });
}

Result<std::vector<Balance>> PaperExchange::balances() {
    return guarded([&]() -> Result<std::vector<Balance>> {
        std::vector<Balance> out;
        out.reserve(balances_.size());
        for (const auto& [asset, b] : balances_) out.push_back(b);
        return out;
    });
}

}  // namespace olvane
