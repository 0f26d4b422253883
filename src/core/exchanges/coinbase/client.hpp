// Coinbase Advanced Trade client: spot market data, order entry and the
// market-data streams. Every REST call, the public reads included, and every
// subscribe message carries a fresh ES256 token made from the user's EC key.
//
// Construction opens nothing; the first operation that needs the network
// sends the first request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchanges/kit/client_base.hpp"
#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/random.hpp"
#include "core/exchanges/kit/signing.hpp"
#include "core/exchanges/kit/streams.hpp"

namespace olvane {

class CoinbaseClient final : public kit::ClientBase {
public:
    // Never fails and sends nothing.
    CoinbaseClient(std::unique_ptr<HttpTransport> transport, const ClientConfig& config,
                   std::optional<Credentials> credentials);

    // ---- the trait slots (kit::ClientBase) ----
    OLV_VENUE_SLOTS

    // One token: the "uri" claim ("GET api.coinbase.com/api/v3/...") for a
    // REST request, none for a subscribe message. Fails as the key does:
    // "signed endpoint requires credentials", "Coinbase requires an EC
    // private key", "invalid EC private key".
    Result<std::string> make_token(const std::optional<std::string>& uri) const;

    // Signed GET (`query` already encoded, possibly empty) and POST of a JSON text.
    Result<kit::Document> get(std::string path, std::string query = {}) const;
    Result<kit::Document> post(std::string path, std::string body) const;

    std::string stream_url() const { return std::string(hosts().stream); }

    // ---- state, open to the connector's own files and to tests ----

    // The token nonces' source (the operating system's; tests fix it).
    kit::RandomSource random = kit::os_random_bytes;
    kit::MarketStream market_stream;
    // What each stored subscribe text asks for (channel, product id), in the
    // same order: the texts are made again, with fresh tokens, for every
    // new connection.
    struct StreamSubscription {
        std::string channel;
        std::string product_id;  // empty for the heartbeats channel
    };
    std::vector<StreamSubscription> stream_subscriptions;

protected:
    // ---- the hooks (kit::ClientBase): the order paths behind the gate, called
    // with checked values; the signing step and the reply check ----
    OLV_VENUE_HOOKS
    Status check_status(const HttpResponse& response) const override;
    Result<kit::Document> check_reply(const HttpResponse& response) const override;

private:
    Status subscribe(const Symbol& market, std::string_view channel);
    Result<std::string> subscribe_text(std::string_view channel, std::string_view product_id) const;
    // Every stored subscription written again with a fresh token (the stored
    // texts unchanged if a token cannot be made).
    std::vector<std::string> fresh_subscriptions() const;
    kit::EndpointFn stream_endpoint() const;
    // Every page of a listing, each reply handed to `read`, followed by
    // "cursor" while "has_next" says so.
    Status pages(std::string_view path, const std::string& query,
                 const std::function<Status(const kit::Document&)>& read) const;
    // The order listing's pages, each read from its bytes where the fast
    // reader is sure of it, its orders appended to `out`.
    Status order_pages(const std::string& query, const std::optional<Symbol>& market, std::vector<Order>& out) const;
    // The paging itself: `page` fetches the query it is given and names the
    // next cursor (none at the end).
    Status follow_cursor(const std::string& query, const std::function<Result<std::string>(std::string)>& page) const;
};

}  // namespace olvane
