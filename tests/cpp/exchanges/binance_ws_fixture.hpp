// Binance client tests that also need WebSocket connections: the REST fixture
// plus a scripted connector whose lines the test drives.
#pragma once

#include <chrono>
#include <memory>

#include "exchanges/binance_fixture.hpp"
#include "support/fake_ws.hpp"

namespace olvane::testing {

class BinanceWsTest : public BinanceRestTest {
protected:
    std::shared_ptr<WsHub> ws = std::make_shared<WsHub>();

    // A client with the scripted connector; order requests wait at most 2 s.
    std::unique_ptr<BinanceClient> connected(ClientOptions o = {}) {
        auto client = make(o);
        client->with_ws_connector(std::make_unique<FakeWsConnector>(ws));
        client->ws_api.timeout = std::chrono::milliseconds(2000);
        return client;
    }
};

}  // namespace olvane::testing
