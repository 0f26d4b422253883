#include "binding/state.hpp"

#include <initializer_list>
#include <span>
#include <type_traits>

namespace olvane::binding {

ModuleState g_module_state;

namespace {

// Calls `f` with every slot of the state that holds one object (the kept
// lists apart), so that clearing and visiting read one list; stops when `f`
// says so. `State` is the state, const or not.
template <class State, class F>
void each_slot(State& s, F&& f) {
    using Slot = std::remove_reference_t<decltype((s.panic))>;  // PyObject*, const or not
    for (Slot* slot : {&s.types.credentials, &s.types.order_request, &s.types.exchange, &s.types.user_data,
                       &s.types.derivatives, &s.types.ws_execution, &s.types.advanced_orders, &s.panic,
                       &s.int_limits.two_pow_96, &s.int_limits.two_pow_127, &s.int_limits.low_64_mask,
                       &s.int_limits.sixty_four, &s.int_limits.zero, &s.decimal_type, &s.last_market_text,
                       &s.shapes.order, &s.shapes.order_update, &s.shapes.balance_update, &s.shapes.trade,
                       &s.shapes.ticker, &s.shapes.subscribed, &s.shapes.level, &s.shapes.candle,
                       &s.spare_poll_list}) {
        if (!f(*slot)) return;
    }
    for (std::span<Slot> texts : {std::span<Slot>(s.dict_keys), std::span<Slot>(s.side_texts),
                                  std::span<Slot>(s.order_type_texts), std::span<Slot>(s.status_texts)}) {
        for (Slot& slot : texts) {
            if (!f(slot)) return;
        }
    }
    for (auto& order : s.recent_paper_orders) {
        if (!f(order.id) || !f(order.average)) return;
    }
}

}  // namespace

void ModuleState::clear() noexcept {
    // Each slot is emptied before its object is released, so that whatever the
    // release runs finds the state without it.
    each_slot(*this, [](PyObject*& slot) noexcept {
        Py_CLEAR(slot);
        return true;
    });
    last_market = Symbol();
    asset_texts.clear();
    symbol_texts.clear();
    order_groups.clear();
    first_trades.clear();
    for (RecentPaperOrder& order : recent_paper_orders) order.number = 0;
}

int ModuleState::traverse(visitproc visit, void* arg) const {
    int failed = 0;
    each_slot(*this, [&](PyObject* const& slot) {
        if (slot) failed = visit(slot, arg);
        return failed == 0;
    });
    if (!failed) failed = asset_texts.traverse(visit, arg);
    if (!failed) failed = symbol_texts.traverse(visit, arg);
    if (!failed) failed = order_groups.traverse(visit, arg);
    if (!failed) failed = first_trades.traverse(visit, arg);
    return failed;
}

}  // namespace olvane::binding
