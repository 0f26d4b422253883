#include "core/wsutil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
    bool connecting = false;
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
    bool is_connecting() const override { return s_->open && s_->connecting; }
    void close() override { s_->open = false; }

private:
    std::shared_ptr<ConnState> s_;
};

class FakeConnector final : public WsConnector {
public:
    int failures_left = 0;
    int fail_on_send = -1;
    bool connecting = false;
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
        s->connecting = connecting;
        made.push_back(s);
        return std::unique_ptr<WsConnection>(std::make_unique<FakeConnection>(s));
    }
};

const std::string kUrl = "wss://127.0.0.1:9443/ws";
const std::vector<std::string> kSubs = {"sub-a", "sub-b", "sub-c"};

// A stream whose first connection the test drops, restored through
// ReconnectingStream::reopen on `connector`.
struct Stream {
    FakeConnector connector;
    ReconnectingStream recovery;
    std::shared_ptr<ConnState> first = std::make_shared<ConnState>();
    std::unique_ptr<WsConnection> slot = std::make_unique<FakeConnection>(first);
    std::vector<Event> events;
    std::vector<std::int64_t> attempts;  // when each attempt was made
    WsOptions options;

    void drop() { first->open = false; }
    void poll(std::int64_t now) {
        recovery.poll(slot, now, events, [&](std::unique_ptr<WsConnection>& s) {
            attempts.push_back(now);
            return ReconnectingStream::reopen(connector, kUrl, options, s, kSubs);
        });
    }
    std::size_t count_disconnected() const {
        std::size_t n = 0;
        for (const Event& e : events) n += std::holds_alternative<Disconnected>(e) ? 1 : 0;
        return n;
    }
    std::size_t count_reconnected() const {
        std::size_t n = 0;
        for (const Event& e : events) n += std::holds_alternative<Reconnected>(e) ? 1 : 0;
        return n;
    }
};

TEST(ReconnectBackoff, FirstAtOnceThenDoublingWaitsUpToTheLongest) {
    ReconnectBackoff backoff;
    EXPECT_TRUE(backoff.due(0));
    EXPECT_EQ(backoff.wait_ms(), 0);
    // Each attempt made the moment it is due.
    const std::int64_t expected[] = {0, 500, 1500, 3500, 7500, 15500, 31500, 61500, 91500, 121500};
    for (std::int64_t at : expected) {
        EXPECT_FALSE(at > 0 && backoff.due(at - 1)) << at;
        ASSERT_TRUE(backoff.due(at)) << at;
        backoff.attempted(at);
    }
    EXPECT_EQ(backoff.wait_ms(), ReconnectBackoff::kLongestWaitMs);

    // A connection that delivers starts the waits again from the first,
    // counted from the last attempt.
    backoff.reset();
    EXPECT_FALSE(backoff.due(121500 + 499));
    EXPECT_TRUE(backoff.due(121500 + 500));
    backoff.attempted(122000);
    EXPECT_EQ(backoff.wait_ms(), ReconnectBackoff::kFirstWaitMs);
    EXPECT_FALSE(backoff.due(122499));
    EXPECT_TRUE(backoff.due(122500));
    backoff.attempted(122500);
    EXPECT_EQ(backoff.wait_ms(), 1000);

    // A clock set back never holds an attempt back.
    EXPECT_TRUE(backoff.due(1000));
}

TEST(ReconnectingStream, DoesNothingUnlessAConnectionWasLost) {
    LogCapture log(kWsutilTarget);
    Stream open;
    open.poll(0);
    EXPECT_TRUE(open.events.empty());
    EXPECT_FALSE(open.first->released);

    Stream empty;
    empty.slot.reset();
    empty.poll(0);
    EXPECT_TRUE(empty.events.empty());
    EXPECT_EQ(empty.slot, nullptr);  // never opens a stream that was never made
    EXPECT_TRUE(open.attempts.empty() && empty.attempts.empty());
    EXPECT_TRUE(log.events().empty());
}

TEST(ReconnectingStream, ReconnectsAtOnceAndReplaysEverySubscriptionInOrder) {
    LogCapture log(kWsutilTarget);
    Stream s;
    s.options.keepalive = [] { return std::string("ping"); };
    s.options.keepalive_interval = std::chrono::milliseconds(20000);
    s.events.emplace_back(Subscribed{"earlier"});
    s.drop();

    s.poll(1000);

    EXPECT_EQ(s.connector.urls, std::vector<std::string>{kUrl});
    ASSERT_EQ(s.connector.made.size(), 1u);
    EXPECT_EQ(s.connector.made[0]->sent, kSubs);
    ASSERT_EQ(s.connector.options.size(), 1u);
    EXPECT_EQ(s.connector.options[0].keepalive_interval, std::chrono::milliseconds(20000));
    ASSERT_TRUE(s.connector.options[0].keepalive);
    EXPECT_EQ(s.connector.options[0].keepalive(), "ping");
    EXPECT_TRUE(s.first->released);
    ASSERT_NE(s.slot, nullptr);
    EXPECT_EQ(s.events, (std::vector<Event>{Subscribed{"earlier"}, Disconnected{}, Reconnected{}}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"stream closed by the peer; reconnecting",
                                                        "new connection made; every subscription replayed",
                                                        "reconnected"}));
    EXPECT_EQ(log.events()[1].fields, (std::vector<LogField>{u64_field("subscriptions", 3)}));

    // The new connection is healthy: later polls leave it alone.
    s.poll(100000);
    EXPECT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.connector.urls.size(), 1u);
}

// A peer that keeps failing is tried at once, then after doubling waits, and
// the caller hears of the outage once.
TEST(ReconnectingStream, FailingPeerIsRetriedWithTheBackoffAndReportedOnce) {
    LogCapture log(kWsutilTarget);
    Stream s;
    s.connector.failures_left = 4;
    s.drop();
    for (std::int64_t now = 0; now <= 7600; now += 100) s.poll(now);

    EXPECT_EQ(s.attempts, (std::vector<std::int64_t>{0, 500, 1500, 3500, 7500}));
    EXPECT_EQ(s.events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    ASSERT_EQ(s.connector.made.size(), 1u);
    EXPECT_EQ(s.connector.made[0]->sent, kSubs);
    EXPECT_TRUE(s.first->released);
    // Each failure names the wait before the next attempt.
    std::vector<std::uint64_t> waits;
    for (const LogEvent& e : log.events()) {
        if (e.message == "reconnect failed; trying again after a back-off") waits.push_back(std::get<std::uint64_t>(e.fields.at(0).value));
    }
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{500, 1000, 2000, 4000}));
}

// Reconnected waits for the new connection to open; one that ends while
// still opening is a failed attempt, not a new outage.
TEST(ReconnectingStream, ReconnectedOnlyOnceTheNewConnectionIsOpen) {
    Stream s;
    s.connector.connecting = true;
    s.drop();
    s.poll(0);
    EXPECT_EQ(s.events, (std::vector<Event>{Disconnected{}}));
    ASSERT_EQ(s.connector.made.size(), 1u);
    s.poll(10);
    EXPECT_EQ(s.events.size(), 1u);

    s.connector.made[0]->open = false;  // failed while opening
    s.poll(20);
    EXPECT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.attempts.size(), 1u);  // held back until the wait is over
    s.poll(500);
    ASSERT_EQ(s.connector.made.size(), 2u);
    EXPECT_EQ(s.events.size(), 1u);

    s.connector.made[1]->connecting = false;  // the handshakes are done
    s.poll(510);
    EXPECT_EQ(s.events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    s.poll(520);
    EXPECT_EQ(s.events.size(), 2u);

    // The next drop is a new outage, reported again.
    s.connector.made[1]->open = false;
    s.poll(100000);
    EXPECT_EQ(s.count_disconnected(), 2u);
}

TEST(ReconnectingStream, ADeliveringConnectionStartsTheWaitsAgain) {
    Stream s;
    s.connector.failures_left = 3;
    s.drop();
    for (std::int64_t now : {0, 500, 1500, 3500}) s.poll(now);
    ASSERT_EQ(s.count_reconnected(), 1u);
    EXPECT_EQ(s.recovery.backoff().wait_ms(), 4000);
    s.recovery.delivered();
    EXPECT_EQ(s.recovery.backoff().wait_ms(), 500);

    s.connector.made.back()->open = false;
    s.connector.failures_left = 1;
    s.poll(4000);
    s.poll(4500);
    EXPECT_EQ(s.attempts, (std::vector<std::int64_t>{0, 500, 1500, 3500, 4000, 4500}));
    EXPECT_EQ(s.count_reconnected(), 2u);
}

TEST(ReconnectingStream, FailedReplayLeavesTheSlotEmpty) {
    LogCapture log(kWsutilTarget);
    Stream s;
    s.connector.fail_on_send = 1;  // the second text
    s.drop();
    s.poll(0);

    EXPECT_EQ(s.slot, nullptr);
    ASSERT_EQ(s.connector.made.size(), 1u);
    EXPECT_TRUE(s.connector.made[0]->released);
    EXPECT_EQ(s.connector.made[0]->sent, std::vector<std::string>{"sub-a"});
    EXPECT_EQ(s.events, (std::vector<Event>{Disconnected{}}));
    ASSERT_GE(log.events().size(), 2u);
    EXPECT_EQ(log.events()[1].message, "reconnected, but replaying the subscriptions failed; staying closed");
    EXPECT_EQ(log.events()[1].fields,
              (std::vector<LogField>{u64_field("replayed", 1), u64_field("subscriptions", 3)}));
}

// A caller's own new connection during an outage ends it once open.
TEST(ReconnectingStream, AConnectionPutInPlaceByTheCallerEndsTheOutage) {
    Stream s;
    s.connector.failures_left = 1;
    s.drop();
    s.poll(0);
    ASSERT_EQ(s.events, (std::vector<Event>{Disconnected{}}));
    auto state = std::make_shared<ConnState>();
    state->connecting = true;
    s.slot = std::make_unique<FakeConnection>(state);
    s.recovery.replaced();
    s.poll(10);
    EXPECT_EQ(s.events.size(), 1u);
    state->connecting = false;
    s.poll(20);
    EXPECT_EQ(s.events, (std::vector<Event>{Disconnected{}, Reconnected{}}));
    EXPECT_EQ(s.attempts.size(), 1u);

    // Outside an outage it changes nothing.
    ReconnectingStream quiet;
    quiet.replaced();
    std::unique_ptr<WsConnection> slot = std::make_unique<FakeConnection>(std::make_shared<ConnState>());
    std::vector<Event> events;
    quiet.poll(slot, 0, events, [](std::unique_ptr<WsConnection>&) { return false; });
    EXPECT_TRUE(events.empty());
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
    auto first = std::make_shared<ConnState>();
    first->open = false;
    std::unique_ptr<WsConnection> slot = std::make_unique<FakeConnection>(first);
    EXPECT_FALSE(ReconnectingStream::reopen(connector, kUrl, {}, slot, kSubs));
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(first->released);
}

}  // namespace
}  // namespace olvane
