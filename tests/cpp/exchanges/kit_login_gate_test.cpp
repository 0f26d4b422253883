// The gate of a private connection restored while the caller polls: opening
// until the venue's login verdict is read, then the subscriptions held back
// for it go out and frames pass; a refusal or no verdict in time ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    return ExchangeError::authentication_failed("refused");
}

struct Gate {
    std::shared_ptr<WsLine> line = std::make_shared<WsLine>();
    std::int64_t now = 0;
    kit::LoginGate gate{std::make_unique<FakeWsConnection>(line), verdict, {"subscribe"}, [this] { return now; },
                        std::chrono::milliseconds(100)};
};

TEST(LoginGate, OpensOnAdmissionThenSubscribesAndPassesLaterFrames) {
    Gate g;
    EXPECT_TRUE(g.gate.is_open());
    EXPECT_TRUE(g.gate.is_connecting());
    g.line->text("pong");
    EXPECT_FALSE(g.gate.try_recv().value());
    EXPECT_TRUE(g.gate.is_connecting());
    EXPECT_TRUE(g.line->sent.empty());
    g.line->text(R"({"login":true})").text("after");
    EXPECT_EQ(g.gate.try_recv().value(), "after");
    EXPECT_TRUE(g.gate.accepted());
    EXPECT_FALSE(g.gate.is_connecting());
    EXPECT_EQ(g.line->sent, (std::vector<std::string>{"subscribe"}));
    // Admitted, it stays open past the deadline; verdict-shaped frames are data.
    g.now = 1000;
    g.line->text(R"({"login":false})");
    EXPECT_EQ(g.gate.try_recv().value(), R"({"login":false})");
    EXPECT_TRUE(g.gate.is_open());
}

TEST(LoginGate, ARefusalOrNoVerdictInTimeEndsIt) {
    Gate refused;
    refused.line->text(R"({"login":false})").text("after");
    EXPECT_FALSE(refused.gate.try_recv().value());
    EXPECT_TRUE(refused.gate.refused());
    EXPECT_FALSE(refused.gate.is_open());
    EXPECT_TRUE(refused.line->closed_by_client);
    EXPECT_TRUE(refused.line->sent.empty());

    Gate silent;
    silent.now = 99;
    EXPECT_FALSE(silent.gate.try_recv().value());
    EXPECT_TRUE(silent.gate.is_open());
    silent.now = 100;
    EXPECT_FALSE(silent.gate.try_recv().value());
    EXPECT_FALSE(silent.gate.is_open());

    // A subscription that cannot be sent after the admission ends it too.
    Gate cut;
    cut.line->text(R"({"login":true})");
    cut.line->refuse_sends = true;
    EXPECT_FALSE(cut.gate.try_recv().value());
    EXPECT_FALSE(cut.gate.is_open());
}

}  // namespace
}  // namespace olvane::testing
