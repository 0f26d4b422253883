// HTX spot and USDT-margined linear swap client: REST market data and order
// entry signed with signature version 2, batch orders, cross-margin
// derivatives, the market streams and the account streams.
//
// One client serves one market kind, chosen when it is built; a client built
// for a swap kind talks to the linear-swap host. Construction opens nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

namespace htx {
struct Refusal;
}  // namespace htx

// Stop orders rest in the venue's trigger-order books: on spot the algo
// orders (addressed by their clientOrderId, which is the id the client
// reports), on the swaps the trigger orders among the algo orders (by their
// algo_id). cancel_order,
// query_order and cancel_batch find them there (kit::in_order_book); a spot
// id that is not a number cannot name a plain order and goes to the algo
// book at once (and on, by client order id, to the order a trigger placed).
// open_orders lists both books.
class HtxClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    HtxClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
              std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- the two REST request kinds ----

    // Unsigned GET of `path` with `query` (values percent-encoded here).
    Result<kit::Document> public_get(std::string_view path, const kit::ParamList& query) const;
    // Signature version 2 over `query` (GET or POST); `body`, when not empty,
    // goes out as JSON. The reply's envelope is checked.
    Result<kit::Document> signed_request(HttpMethod method, std::string_view path, const kit::ParamList& query,
                                         std::string body = {}) const;

    // The spot account id, asked once and kept.
    Result<std::string> account_id();
    // "olalgo-N" from the client's counter: the clientOrderId of a spot
    // trigger order placed without one.
    std::string make_client_order_id();

    // Whether this client takes the linear-swap paths (the coin-margined kind
    // too, which the routing check then refuses).
    bool swap() const noexcept {
        return market_kind == MarketKind::UsdMFutures || market_kind == MarketKind::CoinMFutures;
    }
    // "api.huobi.pro": the host line of every REST signature.
    std::string_view rest_host() const;
    // The account stream: `wait` for the authentication's verdict (a caller's
    // subscribe), or read it from later polls (a restore, which never waits).
    Status open_user_stream(bool wait);

    // ---- state, open to the connector's own files and to tests ----
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    // How long the account stream's authentication may take to be answered.
    std::chrono::milliseconds login_timeout = kit::kWsRequestTimeout;
    std::optional<std::string> spot_account_id;
    // Ids of the stop orders placed, listed or streamed here.
    kit::StopOrderIds stop_ids;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_BATCH_HOOKS
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view topic);
    kit::EndpointFn stream_endpoint() const;

    Result<Order> place_spot(const OrderRequest& request);
    Result<Order> place_spot_trigger(const OrderRequest& request);
    Result<Order> place_swap(const OrderRequest& request);
    Result<Order> place_swap_trigger(const OrderRequest& request);

    // One book each: plain and stop orders, spot and swap.
    Result<Order> query_spot(const Symbol& market, const std::string& order_id);
    Result<Order> query_spot_algo(const Symbol& market, const std::string& client_order_id);
    // A swap order by its id, else by the client order id it was placed with.
    Result<Order> query_swap(const Symbol& market, const std::string& order_id);
    Result<Order> query_swap_trigger(const Symbol& market, const std::string& order_id);
    Status cancel_spot(const std::string& order_id);
    Status cancel_spot_algo(const std::string& client_order_id);
    // A spot clientOrderId: the trigger order resting under it, else the
    // plain order that carries it (the one a trigger placed, or one placed
    // with that client id); the trigger book's NotFound when neither has it.
    Result<Order> query_spot_client(const Symbol& market, const std::string& client_order_id);
    Status cancel_spot_client(const std::string& client_order_id);
    // A swap order by its id, else (the venue has no order under it) by the
    // client order id it was placed with.
    Status cancel_swap(const Symbol& market, const std::string& order_id);
    Status cancel_swap_trigger(const Symbol& market, const std::string& order_id);
    // Every page of each open-orders list, appended to `out`.
    Status list_spot(const std::optional<Symbol>& market, std::vector<Order>& out);
    Status list_spot_algo(const std::optional<Symbol>& market, std::vector<Order>& out);
    Status list_swap(const Symbol& market, std::vector<Order>& out);
    Status list_swap_triggers(const Symbol& market, std::vector<Order>& out);

    // Cancel requests for many ids (in the venue's chunks); what the venue
    // did not cancel is appended to `refused`.
    // Every id is tried: a request that fails leaves its ids refused with its
    // failure.
    void cancel_spot_ids(const std::vector<std::string>& order_ids, std::vector<htx::Refusal>& refused);
    void cancel_spot_algo_ids(const std::vector<std::string>& client_order_ids, std::vector<htx::Refusal>& refused);
    void cancel_swap_ids(const Symbol& market, const std::vector<std::string>& order_ids,
                         std::vector<htx::Refusal>& refused);
    void cancel_swap_trigger_ids(const Symbol& market, const std::vector<std::string>& order_ids,
                                 std::vector<htx::Refusal>& refused);
    // Swap batch placement, ten legs a request.
    Result<std::vector<BatchLeg>> submit_swap_batch(const std::vector<OrderRequest>& requests);
    Result<std::vector<Balance>> swap_balances();
};

}  // namespace olvane
