#include "binding/state.hpp"

#include <initializer_list>
#include <span>

namespace olvane::binding {

ModuleState g_module_state;

void ModuleState::clear() noexcept {
    // Each slot is emptied before its object is released, so that whatever the
    // release runs finds the state without it.
    const auto clear_all = [](std::span<PyObject*> slots) noexcept {
        for (PyObject*& slot : slots) Py_CLEAR(slot);
    };
    for (PyObject** slot : {&types.credentials, &types.order_request, &types.exchange, &types.user_data,
                            &types.derivatives, &types.ws_execution, &types.advanced_orders, &panic,
                            &int_limits.two_pow_96, &int_limits.two_pow_127, &int_limits.low_64_mask,
                            &int_limits.sixty_four, &int_limits.zero, &decimal_type, &last_market_text,
                            &shapes.order, &shapes.order_update, &shapes.balance_update, &shapes.trade,
                            &shapes.ticker, &shapes.subscribed, &spare_poll_list}) {
        Py_CLEAR(*slot);
    }
    last_market = Symbol();
    clear_all(dict_keys);
    clear_all(side_texts);
    clear_all(order_type_texts);
    clear_all(status_texts);
    asset_texts.clear();
    symbol_texts.clear();
    order_groups.clear();
    first_trades.clear();
    for (RecentPaperOrder& order : recent_paper_orders) {
        Py_CLEAR(order.id);
        Py_CLEAR(order.average);
        order.number = 0;
    }
}

}  // namespace olvane::binding
