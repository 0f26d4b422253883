// A private stream held back until the venue has answered its subscriptions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace olvane::testing
