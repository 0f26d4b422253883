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

    OLV_DERIVATIVES_SLOTS
    // The REST slots of OLV_VENUE_SLOTS (GateClient holds its streams).
    Result<Ticker> ticker(const Symbol& market) override;
    Result<OrderBookSnapshot> order_book(const Symbol& market, std::uint32_t depth) override;
    Result<std::vector<Order>> open_orders(const std::optional<Symbol>& market) override;
    Result<std::vector<Balance>> balances() override;

    // The JSON object of one futures order (REST body, batch leg).
    Result<nlohmann::json> futures_order_body(const OrderRequest& request) const;

    // ---- state, open to the connector's own files and to tests ----
    // The futures account's user id, read once.
    std::optional<std::string> futures_user_id;
    // Last leverage set successfully (1 for none, or for 0).
    std::uint32_t leverage_cache = 1;

protected:
    // ---- behind the kit's gate: called with checked values (kit::ClientBase) ----
    OLV_DERIVATIVES_HOOKS OLV_AMEND_HOOK
    // The candles of OLV_VENUE_HOOKS (GateClient holds the rest).
    Result<std::vector<Candle>> fetch_klines(const Symbol& market, const std::string& interval,
                                             std::uint32_t limit) override;

    // ---- the futures forms (GateClient) ----
    OLV_GATE_API_FORMS

private:
    // Set while close_position places its order (futures_order_body reads it).
    bool closing_whole_position = false;
};

}  // namespace olvane
