// The awaited login of a private stream: the blocking wait of a first
// subscription, and the gate of a connection restored while the caller polls.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/login_gate.hpp"
#include "support/fake_ws.hpp"

namespace olvane::testing {
namespace {

// {"login":true} admits, {"login":false} refuses, anything else is chatter.
std::optional<Status> verdict(const nlohmann::json& frame) {
    const nlohmann::json* login = kit::member(frame, "login");
    if (login == nullptr || !login->is_boolean()) return std::nullopt;
    if (login->get<bool>()) return Status{};
    return ExchangeError::authentication_failed("refused for " + std::string(kit::str_or_empty(frame, "why")));
}

struct Line {
    std::shared_ptr<WsLine> line = std::make_shared<WsLine>();
    std::unique_ptr<WsConnection> connection() { return std::make_unique<FakeWsConnection>(line); }
};

TEST(LoginGate, AwaitLoginReturnsTheVerdict) {
    Line a;
    a.line->text("pong").text(R"({"login":true})");
    EXPECT_TRUE(kit::await_login(*a.connection(), verdict, std::chrono::milliseconds(50)).ok());

    Line b;
    b.line->text(R"({"login":false,"why":"key s3cr3t-key-value"})");
    kit::Withheld withheld;
    withheld.add_value("s3cr3t-key-value");
    EXPECT_EQ(kit::await_login(*b.connection(), verdict, std::chrono::milliseconds(50), {}, {}, &withheld).error(),
              ExchangeError::authentication_failed("refused for key [withheld]"));

    Line silent;
    EXPECT_EQ(kit::await_login(*silent.connection(), verdict, std::chrono::milliseconds(5)).error(),
              ExchangeError::timeout());
    Line gone;
    gone.line->drop();
    EXPECT_EQ(kit::await_login(*gone.connection(), verdict, std::chrono::milliseconds(50)).error(),
              ExchangeError::not_connected());
}

TEST(LoginGate, OpensOnAdmissionAndPassesLaterFramesOnly) {
    Line l;
    std::int64_t now = 0;
    kit::LoginGate gate(l.connection(), verdict, [&now] { return now; }, 100);
    EXPECT_TRUE(gate.is_open());
    EXPECT_TRUE(gate.is_connecting());
    // Frames before the verdict are the login's; a verdict giving a key
    // twice is none.
    l.line->text("pong").text(R"({"login":false,"login":true})");
    EXPECT_FALSE(gate.try_recv().value());
    EXPECT_TRUE(gate.is_connecting());
    l.line->text(R"({"login":true})").text("after");
    EXPECT_EQ(gate.try_recv().value(), "after");
    EXPECT_TRUE(gate.accepted());
    EXPECT_FALSE(gate.is_connecting());
    // Past the deadline an admitted login stays open; later verdict-shaped
    // frames are data.
    now = 1000;
    EXPECT_TRUE(gate.is_open());
    l.line->text(R"({"login":false})");
    EXPECT_EQ(gate.try_recv().value(), R"({"login":false})");
    ASSERT_TRUE(gate.send_text("ping").ok());
    EXPECT_EQ(l.line->sent.back(), "ping");
}

TEST(LoginGate, ARefusalOrNoVerdictByTheDeadlineEndsIt) {
    Line refused;
    kit::LoginGate a(refused.connection(), verdict, [] { return std::int64_t{0}; }, 100);
    refused.line->text(R"({"login":false})").text("after");
    EXPECT_FALSE(a.try_recv().value());
    EXPECT_FALSE(a.is_open());
    EXPECT_FALSE(a.is_connecting());
    EXPECT_TRUE(refused.line->closed_by_client);
    EXPECT_FALSE(a.try_recv().value());

    Line silent;
    std::int64_t now = 0;
    kit::LoginGate b(silent.connection(), verdict, [&now] { return now; }, 100);
    now = 99;
    EXPECT_TRUE(b.is_open());
    now = 100;
    EXPECT_FALSE(b.is_open());
    EXPECT_TRUE(silent.line->closed_by_client);

    // Released, the gate closes the connection it holds.
    Line released;
    { kit::LoginGate c(released.connection(), verdict, {}, 0); }
    EXPECT_TRUE(released.line->closed_by_client);
}

}  // namespace
}  // namespace olvane::testing
