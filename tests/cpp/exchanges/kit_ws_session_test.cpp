// The kit's order session: the reply as the venue sent it decides what a
// request or a login comes to, and only the words shown have the session's
// secrets taken out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exchanges/kit/withheld.hpp"
#include "core/exchanges/kit/ws_rpc.hpp"
#include "support/fake_ws.hpp"

namespace olvane::testing {
namespace {

using nlohmann::json;

// A venue reader that tells its errors apart by the venue's words, as the
// error tables do: "not found" sends a cancel on to another book.
Result<json> read_order_reply(const json& reply) {
    const std::string msg = reply.value("msg", "");
    if (reply.value("ok", false)) return reply.value("data", json());
    if (msg.find("not found") != std::string::npos) return ExchangeError::not_found(msg);
    return ExchangeError::order_rejected("1", msg);
}

Status read_login_reply(const json& reply) {
    const std::string msg = reply.value("msg", "");
    if (reply.value("ok", false)) return {};
    if (msg.find("invalid key") != std::string::npos) return ExchangeError::authentication_failed(msg);
    return ExchangeError::venue("login", msg);
}

struct Session {
    std::shared_ptr<WsHub> hub = std::make_shared<WsHub>();
    FakeWsConnector connector{hub};
    kit::WsSession session;
    kit::Withheld withheld;

    // The session's key is short, and the venue's words hold it.
    explicit Session(std::string key) {
        withheld.add_credentials(Credentials{SecretString(key), SecretString("0123456789abcdef"), std::nullopt,
                                             std::nullopt});
        session.timeout = std::chrono::milliseconds(200);
    }

    // Each text sent is answered with `reply`, the login with `login_reply`.
    void answer(std::string reply, std::string login_reply = R"({"op":"login","ok":true})") {
        hub->on_connect = [reply, login_reply](WsLine& line) {
            line.on_send = [reply, login_reply](WsLine& l, const std::string& sent) {
                l.text(sent.find("login") != std::string::npos ? login_reply : reply);
            };
        };
    }

    Result<json> request() {
        const kit::WsSession::Login login = [this](WsConnection& connection, kit::Withheld& kept) -> Status {
            OLV_CHECK(connection.send_text(R"({"op":"login"})"));
            return kit::await_reading(connection, kit::reply_with_id("op", "login"), session.timeout, kept,
                                      read_login_reply);
        };
        return session.request(&connector, "wss://test.invalid/orders", {}, login, R"({"id":"1"})",
                               kit::reply_with_id("id", "1"), withheld, read_order_reply);
    }
};

TEST(KitWsSession, TheReplyAsSentDecidesTheKindAndOnlyTheShownTextIsWithheld) {
    struct Case {
        std::string key, reply, login;
        ExchangeError expected;
    };
    const Case cases[] = {
        // A refusal: still the venue's "not found", its words without the key.
        {"found", R"({"id":"1","msg":"order not found"})", R"({"op":"login","ok":true})",
         ExchangeError::not_found("order not [withheld]")},
        // A refused login: still the venue's refused key.
        {"key", R"({"id":"1","ok":true})", R"({"op":"login","msg":"invalid key"})",
         ExchangeError::authentication_failed("invalid [withheld]")},
        // A key that stood across the reply's structure: the reply as sent
        // is a "not found", which the reply without the key no longer reads
        // as anything, so none of it is shown.
        {R"(1","note)", R"({"id":"1","note":"x","msg":"not found"})", R"({"op":"login","ok":true})",
         ExchangeError::not_found(std::string(kit::kUnreadableQuote))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Session s(c.key);
        s.answer(c.reply, c.login);
        const Result<json> got = s.request();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.expected) << got.error().to_string();
    }
}

TEST(KitWsSession, AnAnswerIsReadAsTheVenueSentIt) {
    // A success carries the venue's data whole, even where a short key
    // happens to stand in it (an order id holding the key's digits).
    Session s("4242");
    s.answer(R"({"id":"1","ok":true,"data":{"order_id":"1424242"}})");
    const Result<json> got = s.request();
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got.value(), json({{"order_id", "1424242"}}));
    // The next request goes on the same connection, logged in once.
    ASSERT_TRUE(s.request());
    ASSERT_EQ(s.hub->lines.size(), 1u);
    EXPECT_EQ(s.hub->line().sent, (std::vector<std::string>{R"({"op":"login"})", R"({"id":"1"})", R"({"id":"1"})"}));
}

}  // namespace
}  // namespace olvane::testing
