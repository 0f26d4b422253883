// A private connection that counts as opening until the venue admits its
// login: the frames before the verdict are the login's, a refusal or no
// verdict in time ends it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/exchanges/kit/awaited_login.hpp"
#include "core/exchanges/kit/number_text.hpp"
#include "support/fake_ws.hpp"

namespace olvane::testing {
namespace {

// "ok" admits, "no" refuses; any other frame is no verdict.
std::optional<Status> verdict(std::string_view frame) {
    if (frame == "ok") return Status{};
    if (frame == "no") return Status(ExchangeError::authentication_failed("refused"));
    return std::nullopt;
}

struct Awaited {
    std::shared_ptr<WsLine> line = std::make_shared<WsLine>();
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1000);
    kit::AwaitedLogin connection{std::make_unique<FakeWsConnection>(line), verdict, [now = now] { return *now; },
                                 std::chrono::milliseconds(100)};
};

TEST(KitAwaitedLogin, OpeningUntilAdmittedThenDeliversWhatFollows) {
    Awaited a;
    EXPECT_TRUE(a.connection.is_open());
    EXPECT_TRUE(a.connection.is_connecting());
    a.line->text("chatter").text("ok").text("push");
    const auto first = a.connection.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), "push");  // the login's frames are not delivered
    EXPECT_TRUE(a.connection.admitted());
    EXPECT_FALSE(a.connection.is_connecting());
    *a.now += 1000;  // admitted, the time-out no longer applies
    EXPECT_TRUE(a.connection.is_open());
    ASSERT_TRUE(a.connection.send_text("subscribe"));
    EXPECT_EQ(a.line->sent.back(), "subscribe");
}

TEST(KitAwaitedLogin, ARefusalOrNoVerdictInTimeEndsTheConnection) {
    Awaited refused;
    refused.line->text("no").text("push");
    const auto got = refused.connection.try_recv();
    ASSERT_TRUE(got);
    EXPECT_FALSE(got.value());
    EXPECT_FALSE(refused.connection.is_open());
    EXPECT_TRUE(refused.line->closed_by_client);
    ASSERT_TRUE(refused.connection.refusal());
    EXPECT_EQ(*refused.connection.refusal(), ExchangeError::authentication_failed("refused"));
    EXPECT_FALSE(refused.connection.try_recv().value());  // nothing after a refusal

    Awaited silent;
    *silent.now += 99;
    EXPECT_FALSE(silent.connection.try_recv().value());
    EXPECT_TRUE(silent.connection.is_open());
    *silent.now += 1;
    EXPECT_FALSE(silent.connection.is_open());
    EXPECT_FALSE(silent.connection.try_recv().value());
    EXPECT_TRUE(silent.line->closed_by_client);
    EXPECT_EQ(*silent.connection.refusal(), ExchangeError::timeout());

    // The peer gone before the verdict: the connection's own end.
    Awaited dropped;
    dropped.line->error(ExchangeError::network("reset"));
    EXPECT_FALSE(dropped.connection.try_recv());
    EXPECT_FALSE(dropped.connection.is_open());
}

TEST(KitNumberText, IntegersOrZero) {
    EXPECT_EQ(kit::i64_or_zero("-5"), -5);
    EXPECT_EQ(kit::i64_or_zero(""), 0);
    EXPECT_EQ(kit::i64_or_zero("1.5e12"), 0);
    EXPECT_EQ(kit::u64_or_zero("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(kit::u64_or_zero("-5"), 0u);
}

}  // namespace
}  // namespace olvane::testing
