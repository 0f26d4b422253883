// The HTTPS transport: one blocking HTTP/1.1 exchange per execute, over
// libcurl, trusting only the built-in roots.
#pragma once

#include <memory>

#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::net {

class HttpClient final : public olvane::HttpTransport {
public:
    // Fails with ExchangeError::Network when the configured User-Agent is not a
    // valid header value, the configured proxy URL is refused, or the HTTP
    // library cannot be set up.
    static olvane::Result<std::unique_ptr<HttpClient>> build(const olvane::ClientConfig& config);

    // Every status is a response; Timeout when the time-out passes before the
    // response head is complete, Network for any other failure. A request
    // other than GET is written at most once (a GET may be sent again on a
    // fresh connection when a reused one died before any reply byte); its
    // failure once it may have been written carries an unknown outcome
    // (ExchangeError::outcome_unknown). Concurrent calls are allowed; they
    // take turns on the one connection cache.
    olvane::Result<olvane::HttpResponse> execute(const olvane::HttpRequest& request) override;

    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace olvane::net
