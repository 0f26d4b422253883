// Gate USDT-settled futures client: REST v4 futures market data, order entry,
// account and derivatives, amend and batches, over what both Gate clients
// share (GateClient).
//
// It routes USD-margined futures alone (Gate has no test environment); a
// client built for another market refuses every call before anything is
// sent. Construction opens nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/gate/client.hpp"

namespace olvane {

class GateFuturesClient final : public GateClient {
public:
    // Never fails and sends nothing.
    GateFuturesClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                      std::optional<Credentials> credentials);

    // ---- MarketData ----
    Result<Ticker> ticker(const Symbol& market) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;

    // ---- Trading ----
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    // ---- DerivativesTrading ----
    Result<std::vector<Position>> positions(const std::optional<Symbol>& market) override;
    Status set_margin_mode(const Symbol& market, MarginMode mode) override;
    Result<Order> close_position(const Symbol& market) override;

    // The JSON object of one futures order (REST body, batch leg).
    Result<nlohmann::json> futures_order_body(const OrderRequest& request) const;

    // ---- state, open to the connector's own files and to tests ----
    // The futures account's user id, read once.
    std::optional<std::string> futures_user_id;
    // Last leverage set successfully (1 for none, or for 0).
    std::uint32_t leverage_cache = 1;

protected:
    // ---- behind the kit's gate: called with checked values (kit::ClientBase) ----
    Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval,
                                             std::uint32_t limit) override;
    Status apply_leverage(const Symbol& market, std::uint32_t leverage) override;
    Result<Order> submit_amend(const Symbol& market, const std::string& order_id,
                               const std::optional<Decimal>& new_price,
                               const std::optional<Decimal>& new_quantity) override;

    // ---- the futures forms (GateClient) ----
    Result<nlohmann::json> order_body(const OrderRequest& request) const override;
    Result<nlohmann::json> price_order_body(const OrderRequest& request) const override;
    Result<Order> read_order(const nlohmann::json& value, const Symbol& market,
                             const kit::ReadContext& ctx) const override;
    Result<Order> read_price_order(const nlohmann::json& value, const Symbol& market,
                                   const kit::ReadContext& ctx) const override;
    std::string order_query(const Symbol& market) const override;
    nlohmann::json cancel_item(const Symbol& market, const std::string& order_id) const override;
    Result<std::vector<Subscription>> account_subscriptions() override;

private:
    // Set while close_position places its order (futures_order_body reads it).
    bool closing_whole_position = false;
};

}  // namespace olvane
