// Bitget spot and USDT-M futures client: REST v2 market data, order entry,
// account and derivatives, batch orders, and the public and private streams.
// Bitget has no WebSocket order entry, no amend and no OCO list: those slots
// answer "unsupported" from the capability row.
//
// One client serves one market kind, chosen when it is built. Construction
// opens nothing; the first operation that needs the network sends the first
// request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/exchanges/bitget/records.hpp"
#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/stop_orders.hpp"
#include "core/exchanges/kit/streams.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"

namespace olvane {

class BitgetClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    BitgetClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                 std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    // The derivatives slots take the USDT-M futures endpoints always.
    OLV_VENUE_SLOTS OLV_USER_STREAM_SLOTS OLV_DERIVATIVES_SLOTS

    // ---- the two REST request kinds; both return the whole reply, whose
    // "data" member `data_of` gives ----

    // `query` is "name=value&..." with every value already percent-encoded
    // (possibly empty); `body` a JSON text or empty.
    Result<kit::Document> signed_call(HttpMethod method, std::string_view path, std::string query,
                                      std::string body = {}) const;
    // Unsigned GET; needs no credentials.
    Result<kit::Document> public_call(std::string_view path, std::string query) const;
    // The envelope's "data" (JSON null when absent).
    static const nlohmann::json& data_of(const kit::Document& reply);
    // The reading of a reply body: the envelope, its code through the error table.
    static Result<kit::Document> decode_envelope(const HttpResponse& response);

    // The "force" text of an order: time in force, or post-only.
    static Result<std::string> force_text(const OrderRequest& request);
    // The refusals every order path runs before translating an order: a
    // reduce-only order on spot, and a spot market buy (its size would be read
    // in the quote coin).
    Status check_order_path(const OrderRequest& request) const;

    std::string_view inst_type() const;
    std::string_view margin_mode_text() const;

    // Follows a listing served 100 orders a page, older pages by
    // "idLessThan" (kit::follow_pages): `read` takes one page's data, keeps
    // its rows, and gives the next page's cursor (none at the last page, or
    // once it has found what it looks for).
    using PageReader =
        std::function<Result<std::optional<std::string>>(const nlohmann::json& data, const kit::ReadContext& ctx)>;
    Status follow_listing(std::string_view what, std::string_view path, const kit::ParamList& params,
                          const PageReader& read) const;
    // The same over the plain and plan order pages, each read from its bytes
    // by `fast` where it is sure of it, else by `read` from the document; its
    // rows converted onto `out` by `convert` (the symbol: `market`, else the
    // row's own).
    template <class Row>
    using OrderPageScan = std::function<std::optional<bitget::Page<Row>>(std::string_view body)>;
    template <class Row>
    using OrderPageRead =
        std::function<Result<bitget::Page<Row>>(const nlohmann::json& data, const kit::ReadContext& ctx)>;
    template <class Row>
    using RowConvert = std::function<Result<Order>(const Row& raw, Symbol symbol)>;
    template <class Row>
    Status follow_order_listing(std::string_view what, std::string_view path, const kit::ParamList& params,
                                const OrderPageScan<Row>& fast, const OrderPageRead<Row>& read,
                                const RowConvert<Row>& convert, const std::optional<Symbol>& market,
                                std::vector<Order>& out) const;
    // The paging itself: `page` fetches the query it is given and names the
    // next page's cursor.
    Status follow_cursor(std::string_view what, const kit::ParamList& params,
                         const std::function<Result<std::optional<std::string>>(std::string query)>& page) const;

    // ---- state, open to the connector's own files and to tests ----
    kit::MarketStream market_stream;
    kit::PrivateStream user_stream;
    // Ids of the plan (stop) orders this client placed, listed or was told
    // of: their cancel and query go straight to the plan book.
    kit::StopOrderIds stop_ids;
    // How long subscribe_user_data waits for the venue's verdict on its
    // login, and a restored stream's login may take before it is tried again.
    std::chrono::milliseconds login_timeout = kit::kWsRequestTimeout;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS OLV_DERIVATIVES_HOOKS OLV_BATCH_HOOKS
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view channel);
    // Connects, logs in and subscribes the private channels. The first
    // subscription waits for the login's verdict; a restore does not (the
    // stream then reconnects once the login is admitted).
    Status open_user_stream(bool await_verdict);
    kit::EndpointFn endpoint(std::string_view url) const;

    // ---- the two books: plain orders, and plan (stop) orders ----
    Result<Order> place(const OrderRequest& request);
    Status cancel_plain(const Symbol& market, const std::string& order_id);
    Result<Order> query_plain(const Symbol& market, const std::string& order_id);
    Result<std::vector<Order>> open_plain(const std::optional<Symbol>& market);
    // Each id's outcome, in the order given: nothing when cancelled.
    Result<std::vector<Status>> cancel_plans(const Symbol& market, const std::vector<std::string>& order_ids);
    Result<Order> query_plan(const Symbol& market, const std::string& order_id);
    // Spot lists plan orders by market only: none without one.
    Result<std::vector<Order>> open_plans(const std::optional<Symbol>& market);
};

}  // namespace olvane
