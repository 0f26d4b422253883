// Upbit client: spot market data (unsigned), order entry signed with an HS512
// token that carries a hash of the request's parameters, and the public
// streams.
//
// Construction opens nothing; the first operation that needs the network
// sends the first request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/rest.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"

namespace olvane {

class UpbitClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    UpbitClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS

    // A signed request. A GET's and a DELETE's parameters travel in the URL
    // query, a POST's as a JSON body whose members (all texts) come in list
    // order; the token's query hash covers the query text of the list either
    // way.
    Result<kit::Document> signed_request(HttpMethod method, std::string path, const kit::ParamList& params) const;
    // Unsigned GET of market data.
    Result<kit::Document> public_get(std::string path, const kit::ParamList& params) const;

    std::string stream_url() const { return std::string(hosts().stream); }

    // ---- state, open to the connector's own files and to tests ----

    // Token nonces: strictly increasing within the client even when the clock
    // stands still or steps back.
    mutable kit::MonotonicNonce nonces;
    kit::MarketStream market_stream;
    // Every (stream type, market code) subscribed, in first-subscribed order.
    // The venue keeps one subscription list per connection, replaced by each
    // request, so every subscribe sends the whole list.
    std::vector<std::pair<std::string, std::string>> stream_topics;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS
    Status check_status(const HttpResponse& response) const override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view type);
    kit::EndpointFn stream_endpoint() const;
};

}  // namespace olvane
