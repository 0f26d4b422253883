// A private stream held back until the venue has answered its login or
// subscriptions: opening until then, what waits for the acceptance goes out
// on it, a refusal or no answer in time ends it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/json_read.hpp"
#include "core/exchanges/kit/verdicts.hpp"
#include "support/fake_ws.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// {"ack":"<about>"} accepts, {"nack":"<about>"} refuses; anything else is no verdict.
std::optional<kit::Verdict> judge(const json& frame) {
    if (frame.contains("ack")) return kit::Verdict{frame["ack"], {}};
    if (frame.contains("nack")) return kit::Verdict{frame["nack"], ExchangeError::authentication_failed("refused")};
    return std::nullopt;
}

struct Line {
    std::shared_ptr<WsLine> line = std::make_shared<WsLine>();
    std::int64_t now = 1000;
    kit::VerdictConnection connection{std::make_unique<FakeWsConnection>(line), {"a", "b"}, judge,
                                      [this] { return now; }, std::chrono::milliseconds(5000)};

    std::vector<std::string> drain() {
        std::vector<std::string> out;
        for (;;) {
            auto item = connection.try_recv();
            if (!item || !item.value()) return out;
            out.push_back(*item.value());
        }
    }
};

TEST(KitVerdicts, HeldBackUntilEveryAnswerThenFramesPassInOrder) {
    Line l;
    l.line->text(R"({"n":1})").text(R"({"ack":"a"})").text(R"({"ack":"x"})").text(R"({"n":2})");
    EXPECT_TRUE(l.connection.is_connecting());
    // Answers are taken, whatever they are about; the other frames pass.
    EXPECT_EQ(l.drain(), (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
    EXPECT_TRUE(l.connection.is_connecting());
    l.line->text(R"({"ack":"b"})").text(R"({"ack":"b"})");
    EXPECT_EQ(l.drain(), (std::vector<std::string>{R"({"ack":"b"})"}));  // once all are in, nothing is looked at
    EXPECT_FALSE(l.connection.is_connecting());
    EXPECT_TRUE(l.connection.accepted());
    EXPECT_TRUE(l.connection.is_open());
}

TEST(KitVerdicts, ARefusalClosesTheStream) {
    Line l;
    l.line->text(R"({"ack":"a"})").text(R"({"nack":"b"})");
    EXPECT_TRUE(l.drain().empty());
    EXPECT_FALSE(l.connection.is_open());
    EXPECT_TRUE(l.line->closed_by_client);
    EXPECT_EQ(l.connection.refusal(), ExchangeError::authentication_failed("refused"));
    EXPECT_EQ(l.connection.await_verdicts(std::chrono::milliseconds(0)).error(),
              ExchangeError::authentication_failed("refused"));
}

// A venue that never answers: the stream ends once the time allowed is over.
TEST(KitVerdicts, NoAnswerInTimeEndsTheStream) {
    Line l;
    l.line->text(R"({"ack":"a"})").text(R"({"n":1})");
    EXPECT_EQ(l.drain(), (std::vector<std::string>{R"({"n":1})"}));
    l.now += 4999;
    EXPECT_TRUE(l.connection.is_open());
    l.now += 1;
    EXPECT_FALSE(l.connection.is_open());
    EXPECT_TRUE(l.drain().empty());
    EXPECT_TRUE(l.line->closed_by_client);
    EXPECT_EQ(l.connection.refusal(), ExchangeError::timeout());
    // Once accepted, time no longer counts.
    Line accepted;
    accepted.line->text(R"({"ack":"a"})").text(R"({"ack":"b"})");
    accepted.drain();
    accepted.now += 60000;
    EXPECT_TRUE(accepted.connection.is_open());
}

TEST(KitVerdicts, WaitingKeepsWhatIsNoAnswer) {
    Line l;
    l.line->on_send = [](WsLine& line, const std::string& sent) {
        line.text(R"({"n":")" + sent + R"("})").text(R"({"ack":")" + sent + R"("})");
    };
    ASSERT_TRUE(l.connection.send_text("a"));
    ASSERT_TRUE(l.connection.send_text("b"));
    ASSERT_TRUE(l.connection.await_verdicts(std::chrono::milliseconds(100)));
    EXPECT_EQ(l.drain(), (std::vector<std::string>{R"({"n":"a"})", R"({"n":"b"})"}));

    Line silent;
    EXPECT_EQ(silent.connection.await_verdicts(std::chrono::milliseconds(5)).error(), ExchangeError::timeout());
    silent.line->drop();
    EXPECT_EQ(silent.connection.await_verdicts(std::chrono::milliseconds(100)).error(),
              ExchangeError::not_connected());
}

// {"login":true} admits, {"login":false} refuses, anything else is chatter.
std::optional<Status> login_verdict(const json& frame) {
    const json* login = kit::member(frame, "login");
    if (login == nullptr || !login->is_boolean()) return std::nullopt;
    if (login->get<bool>()) return Status{};
    return Status(ExchangeError::authentication_failed("refused"));
}

// A login sent on a connection restored while the caller polls.
struct Login {
    std::shared_ptr<WsLine> line = std::make_shared<WsLine>();
    std::int64_t now = 1000;
    std::unique_ptr<kit::VerdictConnection> connection = kit::VerdictConnection::login(
        std::make_unique<FakeWsConnection>(line), login_verdict, [this] { return now; },
        std::chrono::milliseconds(100), {"subscribe"});
};

TEST(KitVerdictsLogin, OpeningUntilAdmittedThenSubscribesAndPassesWhatFollows) {
    Login l;
    EXPECT_TRUE(l.connection->is_open());
    EXPECT_TRUE(l.connection->is_connecting());
    // The venue's chatter before the verdict is no delivery.
    l.line->text("pong").text(R"({"event":"welcome"})");
    EXPECT_FALSE(l.connection->try_recv().value());
    EXPECT_TRUE(l.connection->is_connecting());
    EXPECT_TRUE(l.line->sent.empty());  // nothing is subscribed before the admission
    l.line->text(R"({"login":true})").text("push");
    EXPECT_EQ(l.connection->try_recv().value(), "push");
    EXPECT_TRUE(l.connection->accepted());
    EXPECT_FALSE(l.connection->is_connecting());
    EXPECT_EQ(l.line->sent, (std::vector<std::string>{"subscribe"}));
    // Admitted, it stays open past the deadline; verdict-shaped frames are data.
    l.now += 60000;
    l.line->text(R"({"login":false})");
    EXPECT_EQ(l.connection->try_recv().value(), R"({"login":false})");
    EXPECT_TRUE(l.connection->is_open());
    EXPECT_EQ(l.line->sent.size(), 1u);

    // An answer already there when the login went out counts at once.
    Login quick;
    quick.line->text(R"({"login":true})");
    quick.connection->look();
    EXPECT_FALSE(quick.connection->is_connecting());
    EXPECT_EQ(quick.line->sent, (std::vector<std::string>{"subscribe"}));
}

TEST(KitVerdictsLogin, ARefusalOrNoVerdictInTimeEndsIt) {
    Login refused;
    refused.line->text(R"({"login":false})").text("push");
    EXPECT_FALSE(refused.connection->try_recv().value());
    EXPECT_FALSE(refused.connection->is_open());
    EXPECT_TRUE(refused.line->closed_by_client);
    EXPECT_TRUE(refused.line->sent.empty());
    EXPECT_EQ(refused.connection->refusal(), ExchangeError::authentication_failed("refused"));
    EXPECT_FALSE(refused.connection->try_recv().value());  // nothing after a refusal

    Login silent;
    silent.now += 99;
    EXPECT_FALSE(silent.connection->try_recv().value());
    EXPECT_TRUE(silent.connection->is_open());
    silent.now += 1;
    EXPECT_FALSE(silent.connection->is_open());
    EXPECT_FALSE(silent.connection->try_recv().value());
    EXPECT_TRUE(silent.line->closed_by_client);
    EXPECT_EQ(silent.connection->refusal(), ExchangeError::timeout());

    // An admission that gives a key twice is none.
    Login doubled;
    doubled.line->text(R"({"login":false,"login":true})");
    EXPECT_FALSE(doubled.connection->try_recv().value());
    EXPECT_FALSE(doubled.connection->is_open());
    EXPECT_TRUE(doubled.line->sent.empty());

    // A subscription that cannot be sent after the admission ends it too.
    Login cut;
    cut.line->text(R"({"login":true})");
    cut.line->refuse_sends = true;
    EXPECT_FALSE(cut.connection->try_recv().value());
    EXPECT_FALSE(cut.connection->is_open());

    // The peer gone before the verdict: the connection's own end.
    Login dropped;
    dropped.line->error(ExchangeError::network("reset"));
    EXPECT_FALSE(dropped.connection->try_recv());
    EXPECT_FALSE(dropped.connection->is_open());
}

TEST(KitVerdictsLogin, TheFirstLoginWaitsOnTheCallersThread) {
    Login l;
    l.line->on_send = [](WsLine& line, const std::string& sent) {
        if (sent == "login") line.text("chatter").text(R"({"login":true})").text("push");
    };
    ASSERT_TRUE(l.connection->send_text("login"));
    ASSERT_TRUE(l.connection->await_verdicts(std::chrono::milliseconds(100)));
    EXPECT_EQ(l.line->sent, (std::vector<std::string>{"login", "subscribe"}));
    EXPECT_EQ(l.connection->try_recv().value(), "push");  // the chatter was the login's

    Login refused;
    refused.line->on_send = [](WsLine& line, const std::string&) { line.text(R"({"login":false})"); };
    ASSERT_TRUE(refused.connection->send_text("login"));
    EXPECT_EQ(refused.connection->await_verdicts(std::chrono::milliseconds(100)).error(),
              ExchangeError::authentication_failed("refused"));
    EXPECT_TRUE(refused.line->closed_by_client);
}

}  // namespace
}  // namespace olvane::testing
