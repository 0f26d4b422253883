#include "core/wsutil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.hpp"

namespace olvane {
namespace {

using testing::LogCapture;
using testing::u64_field;

// State of one fake connection, kept by the test after the slot dropped it.
struct ConnState {
    bool open = true;
    bool released = false;
    std::vector<std::string> sent;
    int fail_on_send = -1;  // zero-based index of the send that fails
};

class FakeConnection final : public WsConnection {
public:
    explicit FakeConnection(std::shared_ptr<ConnState> s) : s_(std::move(s)) {}
    ~FakeConnection() override { s_->released = true; }
    Status send_text(std::string text) override {
        if (static_cast<int>(s_->sent.size()) == s_->fail_on_send) return ExchangeError::not_connected();
        s_->sent.push_back(std::move(text));
        return {};
    }
    Result<std::optional<std::string>> try_recv() override { return std::optional<std::string>{}; }
    bool is_open() const override { return s_->open; }
    void close() override { s_->open = false; }

private:
    std::shared_ptr<ConnState> s_;
};

class FakeConnector final : public WsConnector {
public:
    int failures_left = 0;
    int fail_on_send = -1;
    std::vector<std::string> urls;
    std::vector<WsOptions> options;
    std::vector<std::shared_ptr<ConnState>> made;

    Result<std::unique_ptr<WsConnection>> connect(const std::string& url, const WsOptions& opts) override {
        urls.push_back(url);
        options.push_back(opts);
        if (failures_left > 0) {
            --failures_left;
            return ExchangeError::network("connection refused");
        }
        auto s = std::make_shared<ConnState>();
        s->fail_on_send = fail_on_send;
        made.push_back(s);
        return std::unique_ptr<WsConnection>(std::make_unique<FakeConnection>(s));
    }
};

const std::string kUrl = "wss://127.0.0.1:9443/ws";
const std::vector<std::string> kSubs = {"sub-a", "sub-b", "sub-c"};

struct Stream {
    std::shared_ptr<ConnState> first = std::make_shared<ConnState>();
    std::unique_ptr<WsConnection> slot = std::make_unique<FakeConnection>(first);
    std::vector<Event> events;
    void drop() { first->open = false; }
};

bool is_disconnected(const Event& e) { return std::holds_alternative<Disconnected>(e); }
bool is_reconnected(const Event& e) { return std::holds_alternative<Reconnected>(e); }

TEST(ReconnectingStream, DoesNothingUnlessAClosedConnectionCarriesSubscriptions) {
    LogCapture log(kWsutilTarget);
    FakeConnector connector;
    {
        Stream open;  // open connection
        ReconnectingStream::poll(&connector, kUrl, open.slot, kSubs, open.events);
        EXPECT_TRUE(open.events.empty());
        EXPECT_FALSE(open.first->released);
    }
    {
        Stream closed_no_subs;
        closed_no_subs.drop();
        ReconnectingStream::poll(&connector, kUrl, closed_no_subs.slot, {}, closed_no_subs.events);
        EXPECT_TRUE(closed_no_subs.events.empty());
        EXPECT_NE(closed_no_subs.slot, nullptr);
    }
    {
        std::unique_ptr<WsConnection> empty;
        std::vector<Event> events;
        ReconnectingStream::poll(&connector, kUrl, empty, kSubs, events);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(empty, nullptr);  // never opens a stream that was never made
    }
    EXPECT_TRUE(connector.urls.empty());
    EXPECT_TRUE(log.events().empty());
}

TEST(ReconnectingStream, ReconnectsAndReplaysEverySubscriptionInOrder) {
    LogCapture log(kWsutilTarget);
    FakeConnector connector;
    Stream s;
    s.events.emplace_back(Subscribed{"earlier"});
    s.drop();

    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);

    EXPECT_EQ(connector.urls, std::vector<std::string>{kUrl});
    ASSERT_EQ(connector.made.size(), 1u);
    EXPECT_EQ(connector.made[0]->sent, kSubs);
    EXPECT_TRUE(s.first->released);
    ASSERT_NE(s.slot, nullptr);
    EXPECT_TRUE(s.slot->is_open());
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Subscribed>(s.events[0]));
    EXPECT_TRUE(is_disconnected(s.events[1]));
    EXPECT_TRUE(is_reconnected(s.events[2]));

    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.events()[0].level, LogLevel::Info);
    EXPECT_EQ(log.events()[0].message, "stream closed by the peer; reconnecting");
    EXPECT_EQ(log.events()[0].fields, (std::vector<LogField>{u64_field("subscriptions", 3)}));
    EXPECT_EQ(log.events()[1].level, LogLevel::Info);
    EXPECT_EQ(log.events()[1].message, "reconnected and replayed every subscription");
    EXPECT_EQ(log.events()[1].fields, (std::vector<LogField>{u64_field("subscriptions", 3)}));

    // The new connection is healthy: the next poll leaves it alone.
    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);
    EXPECT_EQ(s.events.size(), 3u);
    EXPECT_EQ(connector.urls.size(), 1u);
}

TEST(ReconnectingStream, ReconnectsWithTheOptionsTheStreamWasOpenedWith) {
    FakeConnector connector;
    WsOptions options;
    options.keepalive = [] { return std::string("ping"); };
    options.keepalive_interval = std::chrono::milliseconds(20000);
    options.reply_to = [](std::string_view text) -> std::optional<std::string> {
        if (text == "{\"ping\":1}") return std::string("{\"pong\":1}");
        return std::nullopt;
    };
    Stream s;
    s.drop();
    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events, options);
    ASSERT_EQ(connector.options.size(), 1u);
    const WsOptions& used = connector.options[0];
    EXPECT_EQ(used.keepalive_interval, std::chrono::milliseconds(20000));
    ASSERT_TRUE(used.keepalive && used.reply_to);
    EXPECT_EQ(used.keepalive(), "ping");
    EXPECT_EQ(used.reply_to("{\"ping\":1}"), std::optional<std::string>("{\"pong\":1}"));
    EXPECT_EQ(used.reply_to("{\"data\":1}"), std::nullopt);
}

TEST(ReconnectingStream, FailedReplayLeavesTheStreamClosed) {
    LogCapture log(kWsutilTarget);
    FakeConnector connector;
    connector.fail_on_send = 1;  // the second text
    Stream s;
    s.drop();

    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);

    EXPECT_EQ(s.slot, nullptr);
    ASSERT_EQ(connector.made.size(), 1u);
    EXPECT_TRUE(connector.made[0]->released);
    EXPECT_EQ(connector.made[0]->sent, std::vector<std::string>{"sub-a"});
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(is_disconnected(s.events[0]));
    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.events()[1].level, LogLevel::Warn);
    EXPECT_EQ(log.events()[1].message, "reconnected, but replaying the subscriptions failed; staying closed");
    EXPECT_EQ(log.events()[1].fields,
              (std::vector<LogField>{u64_field("replayed", 1), u64_field("subscriptions", 3)}));

    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);
    EXPECT_EQ(s.events.size(), 1u);
    EXPECT_EQ(connector.urls.size(), 1u);
}

TEST(ReconnectingStream, WithoutAConnectorTheStreamStaysClosed) {
    LogCapture log(kWsutilTarget);
    Stream s;
    s.drop();

    ReconnectingStream::poll(nullptr, kUrl, s.slot, kSubs, s.events);

    EXPECT_EQ(s.slot, nullptr);
    EXPECT_TRUE(s.first->released);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(is_disconnected(s.events[0]));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"stream closed by the peer; reconnecting",
                                                        "no WebSocket transport is configured; the stream stays closed"}));
    EXPECT_EQ(log.events()[1].level, LogLevel::Warn);
    EXPECT_TRUE(log.events()[1].fields.empty());

    ReconnectingStream::poll(nullptr, kUrl, s.slot, kSubs, s.events);
    EXPECT_EQ(s.events.size(), 1u);
}

TEST(ReconnectingStream, FailedConnectKeepsTheClosedConnectionSoTheNextPollRetries) {
    LogCapture log(kWsutilTarget);
    FakeConnector connector;
    connector.failures_left = 2;
    Stream s;
    s.drop();

    for (int poll = 1; poll <= 2; ++poll) {
        ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);
        EXPECT_NE(s.slot, nullptr);
        EXPECT_FALSE(s.first->released);
        EXPECT_EQ(s.events.size(), static_cast<std::size_t>(poll));
        EXPECT_TRUE(is_disconnected(s.events.back()));
    }
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "stream closed by the peer; reconnecting",
                                  "reconnect could not open a connection; the next poll retries",
                                  "stream closed by the peer; reconnecting",
                                  "reconnect could not open a connection; the next poll retries"}));

    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);
    EXPECT_TRUE(s.first->released);
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_TRUE(is_disconnected(s.events[2]));
    EXPECT_TRUE(is_reconnected(s.events[3]));
    EXPECT_EQ(connector.urls.size(), 3u);
    ASSERT_EQ(connector.made.size(), 1u);
    EXPECT_EQ(connector.made[0]->sent, kSubs);
}

// A connector that reports success without a connection must not leave the
// caller holding nothing while the events claim a recovery.
class NullConnector final : public WsConnector {
public:
    Result<std::unique_ptr<WsConnection>> connect(const std::string&, const WsOptions&) override {
        return std::unique_ptr<WsConnection>();
    }
};

TEST(ReconnectingStream, ConnectorReturningNoConnectionCountsAsAFailedConnect) {
    NullConnector connector;
    Stream s;
    s.drop();
    ReconnectingStream::poll(&connector, kUrl, s.slot, kSubs, s.events);
    ASSERT_NE(s.slot, nullptr);
    EXPECT_FALSE(s.first->released);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(is_disconnected(s.events[0]));
}

}  // namespace
}  // namespace olvane
