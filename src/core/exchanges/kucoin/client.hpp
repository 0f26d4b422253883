// KuCoin spot and futures client: REST market data and order entry,
// derivatives, batch and OCO orders, and the public and private streams,
// each reached through a connection token.
//
// One client serves one market kind, chosen when it is built. Construction
// opens nothing; the first operation that needs the network sends the first
// request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"

namespace olvane {

namespace kucoin {
enum class Source : std::uint8_t;  // internal.hpp
}  // namespace kucoin

class KucoinClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    KucoinClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                 std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- REST ----

    // Signed request; `query` already percent-encoded, `body` a JSON text or
    // empty. The reply's envelope is checked; the document is the whole reply.
    Result<kit::Document> signed_call(HttpMethod method, std::string_view path, std::string query = {},
                                      std::string body = {}) const;
    // Unsigned request (market data, the public stream token).
    Result<kit::Document> public_call(HttpMethod method, std::string_view path, std::string query = {}) const;

    // A market's id as this client's market writes it: "BTC-USDT" on spot,
    // the contract "XBTUSDTM" on futures; and the market an id names.
    std::string market_id(const Symbol& market) const;
    Symbol symbol_of(std::string_view id) const;

    // ---- state, open to the connector's own files and to tests ----
    std::uint32_t leverage = 1;  // sent with futures orders
    // Spot stop orders placed, listed or streamed here: their cancel and
    // query go to the stop book first.
    kit::StopOrderIds stop_ids;
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS
    Result<std::vector<BatchLeg>> submit_batch(const std::vector<OrderRequest>& requests) override;
    Result<std::vector<Order>> submit_oco(const OcoRequest& request) override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    // The venue's id of an order placed under `client_id` whose placement
    // reply named none (the venue documents one on every reply); empty when
    // the lookup fails: the order stands, and its client id still finds it.
    std::string id_by_client_id(const Symbol& market, const std::string& client_id, bool stop_book);
    // Every page of one open-orders listing, appended to `out` but for the
    // ids in `seen` (which receives those appended).
    Status list_orders(std::string_view path, kit::ParamList filter, const std::optional<Symbol>& market,
                       kucoin::Source source, std::vector<Order>& out, std::unordered_set<std::string>& seen);
    // Keeps stop_ids in step with a streamed order.
    void remember_stop(const Order& order);
    Status subscribe(const Symbol& market, const kit::MarketText& prefix);
    // A connection endpoint from a fresh token: the public one, or the
    // account's (signed) one; `token`, when given, receives the token.
    Result<kit::StreamEndpoint> stream_endpoint(bool account, std::string* token = nullptr) const;
};

}  // namespace olvane
