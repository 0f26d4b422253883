// The HTTP transport against real loopback servers (127.0.0.1 only).
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/test_hook.hpp"
#include "net/trust.hpp"
#include "core/utf8.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace {

using olvane::ClientConfig;
using olvane::ExchangeError;
using olvane::HttpMethod;
using olvane::HttpRequest;
using olvane::HttpResponse;
using olvane::net::HttpClient;
using olvane::test::CertAndKey;
using olvane::test::ConnectProxy;
using olvane::test::LoopbackHttpServer;
using olvane::test::RecordedRequest;
using olvane::test::ScriptedResponse;
using olvane::test::TestCa;
namespace hook = olvane::net::testing;

const std::string kApiHost = "api.test.example";
const std::string kOtherHost = "other.test.example";
const std::string kFFFD = "\xEF\xBF\xBD";

std::optional<std::string> get_env(const char* name) {
#if defined(_WIN32)
    char* buffer = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&buffer, &size, name) != 0 || buffer == nullptr) return std::nullopt;
    std::string value(buffer);
    std::free(buffer);
    return value;
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

void set_env(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// Sets (or clears) a variable for the life of the guard.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        old_ = get_env(name);
        set_env(name, value);
    }
    ~ScopedEnv() { set_env(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TestCa& test_ca() {
    static TestCa ca;
    return ca;
}

const CertAndKey& api_cert() {
    static const CertAndKey cert = test_ca().issue_server({kApiHost, kOtherHost});
    return cert;
}

ScriptedResponse ok_text(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    return r;
}

std::vector<std::string> lower_names(const RecordedRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers) {
        std::string n = name;
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(n);
    }
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        hook::reset();
        hook::add_trusted_ca_pem(test_ca().cert_pem());
        for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                 "https_proxy", "NO_PROXY", "no_proxy"})
            env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    void TearDown() override { hook::reset(); }

    // An HTTPS server reachable as api.test.example and other.test.example at its port.
    std::unique_ptr<LoopbackHttpServer> https_server(olvane::test::Handler handler) {
        auto server = std::make_unique<LoopbackHttpServer>(api_cert(), std::move(handler));
        hook::map_host(kApiHost, server->port(), "127.0.0.1", server->port());
        hook::map_host(kOtherHost, server->port(), "127.0.0.1", server->port());
        return server;
    }

    static std::string url(const std::string& host, const LoopbackHttpServer& s, const std::string& path,
                           const std::string& scheme = "https") {
        return scheme + "://" + host + ":" + std::to_string(s.port()) + path;
    }

    static std::unique_ptr<HttpClient> client(ClientConfig config = {}) {
        auto built = HttpClient::build(config);
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().to_string());
        return built.ok() ? std::move(built).value() : nullptr;
    }

    static HttpRequest get(const std::string& u) {
        HttpRequest r;
        r.url = u;
        return r;
    }

    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

void expect_network_error(const olvane::Result<HttpResponse>& result) {
    ASSERT_FALSE(result.ok()) << "status " << result.value().status;
    EXPECT_EQ(result.error().kind(), ExchangeError::Kind::Network) << result.error().to_string();
}

// ---- statuses, headers and bodies ----

TEST_F(HttpClientTest, EveryStatusIsAResponse) {
    auto server = https_server([](const RecordedRequest& r) {
        ScriptedResponse s;
        s.status = static_cast<std::uint16_t>(std::stoi(r.target.substr(1)));
        if (s.status == 429) s.headers = {{"Retry-After", "2"}};
        s.body = "status " + r.target.substr(1);
        return s;
    });
    auto http = client();
    for (std::uint16_t status : {200, 204, 404, 418, 429, 500, 503}) {
        auto response = http->execute(get(url(kApiHost, *server, "/" + std::to_string(status))));
        ASSERT_TRUE(response.ok()) << status << ": " << response.error().to_string();
        EXPECT_EQ(response->status, status);
        if (status != 204) {
            EXPECT_EQ(response->body, "status " + std::to_string(status));
        }
        if (status == 429) {
            EXPECT_EQ(response->headers.front(), (std::pair<std::string, std::string>{"retry-after", "2"}));
        }
    }
    // All on one kept-alive connection.
    EXPECT_EQ(server->connection_count(), 1u);
}

TEST_F(HttpClientTest, ResponseHeadersAreGroupedLowerCasedAndFiltered) {
    auto server = https_server([](const RecordedRequest&) {
        ScriptedResponse s;
        // An interim head whose fields must not leak into the answer.
        s.raw_prefix = "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n";
        s.headers = {{"Set-Cookie", "a=1"},
                     {"X-Name", "caf\xC3\xA9"},  // UTF-8 beyond ASCII: left out
                     {"Date", "Tue, 15 Dec 2026 03:00:00 GMT"},
                     {"set-cookie", "b=2"},
                     {"X-Mixed", "bad\x01value"},  // a control character: left out
                     {"X-Mixed", "good\tvalue"},
                     {"X-Empty", ""}};
        s.body = "{}";
        return s;
    });
    auto response = client()->execute(get(url(kApiHost, *server, "/h")));
    ASSERT_TRUE(response.ok()) << response.error().to_string();
    const olvane::HeaderList expected = {{"set-cookie", "a=1"},
                                         {"set-cookie", "b=2"},
                                         {"date", "Tue, 15 Dec 2026 03:00:00 GMT"},
                                         {"x-mixed", "good\tvalue"},
                                         {"x-empty", ""},
                                         {"content-length", "2"}};
    EXPECT_EQ(response->headers, expected);
    EXPECT_EQ(response->body, "{}");
}

TEST_F(HttpClientTest, BodyIsDecodedWithReplacementCharacters) {
    std::atomic<int> which{0};
    auto server = https_server([&](const RecordedRequest&) {
        static const std::string bodies[] = {"", "\xFF\xFE", "{\"p\":\"1.5\"}"};
        return ok_text(bodies[which.load()]);
    });
    auto http = client();
    const std::string expected[] = {"", kFFFD + kFFFD, "{\"p\":\"1.5\"}"};
    for (int i = 0; i < 3; ++i) {
        which = i;
        auto response = http->execute(get(url(kApiHost, *server, "/b")));
        ASSERT_TRUE(response.ok()) << response.error().to_string();
        EXPECT_EQ(response->body, expected[i]) << i;
    }
}

// A reply is read into memory several times its size: one past 64 MiB is
// refused with a clear text, one of exactly 64 MiB still arrives.
TEST_F(HttpClientTest, BodiesAreCutOffPast64MiB) {
    constexpr std::size_t kCap = std::size_t{64} << 20;
    std::atomic<std::size_t> size{kCap + 1};
    auto server = https_server([&](const RecordedRequest&) { return ok_text(std::string(size.load(), 'x')); });
    auto http = client();
    const auto over = http->execute(get(url(kApiHost, *server, "/big")));
    expect_network_error(over);
    EXPECT_EQ(over.error(), ExchangeError::network("response body larger than 64 MiB"));
    size = kCap;
    const auto at = http->execute(get(url(kApiHost, *server, "/big")));
    ASSERT_TRUE(at.ok()) << at.error().to_string();
    EXPECT_EQ(at->body.size(), kCap);
}

TEST(Utf8Decoding, MaximalSubpartsBecomeOneReplacementEach) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // U+1F600
        {"\xFF\xFE", kFFFD + kFFFD},                          // bytes never used in UTF-8
        {"a\xE1\x80" "b", "a" + kFFFD + "b"},                 // truncated 3-byte sequence
        {"\xE1\x80", kFFFD},                                  // truncated at the end
        {"\xC0\xAF", kFFFD + kFFFD},                          // overlong lead byte
        {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // overlong: E0 needs A0..BF next
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate U+D800
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        {"\xF1\x80\x80\xE1\x80\xC2", kFFFD + kFFFD + kFFFD},  // the standard's example shape
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // Past runs of ASCII read a word at a time, at and off word bounds.
        {"0123456789abcdef\xFF", "0123456789abcdef" + kFFFD},
        {"0123456789\xC3\xA9" "abcdefgh\xE1\x80", "0123456789\xC3\xA9" "abcdefgh" + kFFFD},
        {"01234567\xF0\x9F\x98\x80" "01234567", "01234567\xF0\x9F\x98\x80" "01234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(olvane::decode_utf8_lossy(c.in), c.out);
        EXPECT_EQ(olvane::is_valid_utf8(c.in), c.in == c.out);
    }
}

// ---- request headers and methods ----

TEST_F(HttpClientTest, HeadersAreSentInOrderDuplicatesIncludedAndAcceptDefaults) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    auto http = client();
    auto first = get(url(kApiHost, *server, "/a?x=1"))
                     .header("X-Twice", "one")
                     .header("X-MBX-APIKEY", "key")
                     .header("X-Twice", "two")
                     .header("X-Blank", "");
    ASSERT_TRUE(http->execute(first).ok());
    auto second = get(url(kApiHost, *server, "/a")).header("Accept", "application/json");
    ASSERT_TRUE(http->execute(second).ok());

    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/a?x=1");
    EXPECT_EQ(seen[0].values("x-twice"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(seen[0].values("x-blank"), (std::vector<std::string>{""}));
    EXPECT_EQ(seen[0].values("accept"), (std::vector<std::string>{"*/*"}));
    EXPECT_FALSE(seen[0].has("user-agent"));  // none unless configured
    EXPECT_EQ(seen[1].values("accept"), (std::vector<std::string>{"application/json"}));
}

TEST_F(HttpClientTest, ThePathGoesOutExactlyAsBuilt) {
    // Dot segments are not resolved: the path signed is the path sent.
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    auto http = client();
    const std::string paths[] = {"/api/v4/spot/orders/..?currency_pair=BTC_USDT", "/a/../b/./c", "/x/%2e%2e/y", "/z/."};
    for (const std::string& path : paths) ASSERT_TRUE(http->execute(get(url(kApiHost, *server, path))).ok()) << path;
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), std::size(paths));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, paths[i]);
}

TEST_F(HttpClientTest, MethodsWithBodiesArriveWithExactlyOurHeaders) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("{}"); });
    auto http = client();
    struct Case {
        HttpMethod method;
        std::string method_text;
        std::optional<std::string> body;
        std::optional<std::string> content_type;
    };
    const std::string big(2u << 20, 'x');  // large enough for curl to ask for 100-continue
    const Case cases[] = {
        {HttpMethod::Delete, "DELETE", "symbol=BTCUSDT&orderId=7", "application/x-www-form-urlencoded"},
        {HttpMethod::Patch, "PATCH", "{\"qty\":\"2\"}", std::nullopt},
        {HttpMethod::Put, "PUT", "{\"listenKey\":\"k\"}", "application/json"},
        {HttpMethod::Post, "POST", std::nullopt, std::nullopt},
        {HttpMethod::Post, "POST", big, std::nullopt},
        {HttpMethod::Delete, "DELETE", std::nullopt, std::nullopt},
        {HttpMethod::Get, "GET", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        HttpRequest request = get(url(kApiHost, *server, "/m"));
        request.method = c.method;
        request.body = c.body;
        request.add_header("X-MBX-APIKEY", "key");
        if (c.content_type) request.add_header("Content-Type", *c.content_type);
        auto response = http->execute(request);
        ASSERT_TRUE(response.ok()) << c.method_text << ": " << response.error().to_string();

        const RecordedRequest seen = server->requests().back();
        SCOPED_TRACE(c.method_text);
        EXPECT_EQ(seen.method, c.method_text);
        EXPECT_EQ(seen.body, c.body.value_or(""));
        std::vector<std::string> expected = {"host", "accept", "x-mbx-apikey"};
        if (c.content_type) expected.push_back("content-type");
        const bool framed = c.body || c.method == HttpMethod::Post;
        if (framed) expected.push_back("content-length");
        EXPECT_EQ(lower_names(seen), expected);
        if (c.content_type) {
            EXPECT_EQ(seen.value("content-type"), *c.content_type);
        }
        if (framed) {
            EXPECT_EQ(seen.value("content-length"), std::to_string(c.body.value_or("").size()));
        }
    }
}

TEST_F(HttpClientTest, ForbiddenHeaderBytesAreRefusedBeforeAnythingIsSent) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    auto http = client();
    const std::pair<std::string, std::string> bad[] = {
        {"X-Key", "v\r\nX-Injected: 1"},
        {"X-Key", "v\nX"},
        {"X-Key", std::string("v\0w", 3)},
        {"X-Key", "v\x7F"},
        {"X-Key", "v\x01"},
        {"X Key", "v"},
        {"X-Key:", "v"},
        {"", "v"},
        {"X-K\xC3\xA9y", "v"},
        {"Content-Length", "5"},
    };
    for (const auto& [name, value] : bad) {
        auto request = get(url(kApiHost, *server, "/x")).header(name, value);
        auto result = http->execute(request);
        expect_network_error(result);
        if (!result.ok()) {
            EXPECT_EQ(result.error().to_string().find("v\r"), std::string::npos);
        }
    }
    EXPECT_EQ(server->connection_count(), 0u);
    EXPECT_EQ(server->request_count(), 0u);
    // A tab and bytes above 0x7F are valid in a value and do go out.
    auto fine = get(url(kApiHost, *server, "/x")).header("X-Key", "a\tb\xC3\xA9");
    ASSERT_TRUE(http->execute(fine).ok());
    EXPECT_EQ(server->requests().back().value("x-key"), "a\tb\xC3\xA9");
}

TEST_F(HttpClientTest, ConfiguredUserAgentIsSentAndInvalidOnesFailBuild) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    ClientConfig config;
    config.user_agent = "olvane/0.2\ttest";
    auto http = client(config);
    ASSERT_TRUE(http->execute(get(url(kApiHost, *server, "/"))).ok());
    ASSERT_TRUE(http->execute(get(url(kApiHost, *server, "/")).header("User-Agent", "mine")).ok());
    const auto seen = server->requests();
    EXPECT_EQ(seen[0].values("user-agent"), (std::vector<std::string>{"olvane/0.2\ttest"}));
    EXPECT_EQ(seen[1].values("user-agent"), (std::vector<std::string>{"mine"}));

    for (const std::string& bad : std::vector<std::string>{"a\nb", "a\rb", "a\x7F", std::string("a\0b", 3), "\x1B[0m"}) {
        ClientConfig c;
        c.user_agent = bad;
        auto built = HttpClient::build(c);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().kind(), ExchangeError::Kind::Network);
    }
}

TEST_F(HttpClientTest, BadUrlsFailWithoutQuotingTheUrl) {
    auto http = client();
    for (std::string u : {"ftp://api.test.example/x?signature=SECRETSIG", "https://api.test.example:99999/?signature=SECRETSIG",
                          "not a url?signature=SECRETSIG", "file:///etc/passwd?signature=SECRETSIG", ""}) {
        auto result = http->execute(get(u));
        expect_network_error(result);
        if (!result.ok()) {
            EXPECT_EQ(result.error().to_string().find("SECRETSIG"), std::string::npos) << u;
        }
    }
}

TEST_F(HttpClientTest, RefusedConnectionIsANetworkError) {
    std::uint16_t port = 0;
    {
        LoopbackHttpServer gone([](const RecordedRequest&) { return ok_text(""); });
        port = gone.port();
    }
    auto result = client()->execute(get("http://127.0.0.1:" + std::to_string(port) + "/?listenKey=LK"));
    expect_network_error(result);
    if (!result.ok()) {
        EXPECT_EQ(result.error().to_string().find("LK"), std::string::npos);
    }
}

TEST_F(HttpClientTest, ConcurrentCallsShareOneClient) {
    auto server = https_server([](const RecordedRequest& r) { return ok_text(r.target); });
    auto http = client();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string path = "/t" + std::to_string(t) + "-" + std::to_string(i);
                auto response = http->execute(get(url(kApiHost, *server, path)));
                if (response.ok() && response->body == path) ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 20);
}

// ---- time-outs ----

HttpRequest order_post(const std::string& u) {
    HttpRequest r;
    r.url = u;
    r.method = HttpMethod::Post;
    r.body = "symbol=BTCUSDT&side=BUY&newClientOrderId=olex-1&signature=SIG";
    return r;
}

std::size_t count_targets(const LoopbackHttpServer& server, const std::string& target) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == target ? 1 : 0;
    return n;
}


TEST_F(HttpClientTest, StallBeforeTheHeadIsATimeoutAndInTheBodyANetworkError) {
    auto server = https_server([](const RecordedRequest& r) {
        ScriptedResponse s = ok_text("0123456789");
        if (r.target == "/head") s.stall = ScriptedResponse::Stall::BeforeHead;
        if (r.target == "/body") s.stall = ScriptedResponse::Stall::InBody;
        s.stall_for = std::chrono::milliseconds(5000);
        return s;
    });
    ClientConfig config;
    config.timeout = std::chrono::milliseconds(1000);
    auto http = client(config);

    // Connect first, so that a slow handshake on a loaded machine cannot use
    // up the time-out before the head of the stalled reply.
    ASSERT_TRUE(http->execute(get(url(kApiHost, *server, "/warm"))).ok());
    auto body = http->execute(get(url(kApiHost, *server, "/body")));
    expect_network_error(body);

    const auto start = std::chrono::steady_clock::now();
    auto head = http->execute(get(url(kApiHost, *server, "/head")));
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().kind(), ExchangeError::Kind::Timeout);
    EXPECT_EQ(head.error().to_string(), "request timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));

    // An order that times out once written may stand, and went out once.
    auto order = http->execute(order_post(url(kApiHost, *server, "/head")));
    ASSERT_FALSE(order.ok());
    EXPECT_EQ(order.error().kind(), ExchangeError::Kind::Timeout);
    EXPECT_TRUE(order.error().outcome_unknown());
    EXPECT_EQ(order.error().to_string(), "request timed out; " + std::string(olvane::kUnknownOutcome));
    EXPECT_EQ(count_targets(*server, "/head"), 2u);  // the GET above and the order

    // The client is usable again afterwards.
    auto after = http->execute(get(url(kApiHost, *server, "/again")));
    ASSERT_TRUE(after.ok()) << after.error().to_string();
    EXPECT_EQ(after->body, "0123456789");
}

TEST_F(HttpClientTest, ExtremeTimeoutsNeitherHangNorOverflow) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    ClientConfig longest;
    longest.timeout = std::chrono::milliseconds::max();
    auto response = client(longest)->execute(get(url(kApiHost, *server, "/")));
    ASSERT_TRUE(response.ok()) << response.error().to_string();

    // Zero means no time at all (curl would read it as "no limit").
    ClientConfig none;
    none.timeout = std::chrono::milliseconds(0);
    auto result = client(none)->execute(get(url(kApiHost, *server, "/")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ExchangeError::Kind::Timeout);
}

// ---- redirects ----

// /hop/N redirects to /hop/N-1 on the same origin; /hop/0 answers.
ScriptedResponse hop_chain(const RecordedRequest& r) {
    const std::string prefix = "/hop/";
    if (r.target.rfind(prefix, 0) != 0) return ok_text("unexpected");
    const int n = std::stoi(r.target.substr(prefix.size()));
    if (n == 0) return ok_text("arrived " + r.method + " " + r.body);
    return ScriptedResponse::redirect(302, prefix + std::to_string(n - 1));
}

TEST_F(HttpClientTest, SameOriginRedirectsAreFollowedUpToTen) {
    auto server = https_server(hop_chain);
    auto http = client();
    auto ten = http->execute(get(url(kApiHost, *server, "/hop/10")).header("X-MBX-APIKEY", "key"));
    ASSERT_TRUE(ten.ok()) << ten.error().to_string();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "arrived GET ");
    ASSERT_EQ(server->request_count(), 11u);
    for (const auto& r : server->requests()) EXPECT_EQ(r.value("x-mbx-apikey"), "key");

    auto eleven = http->execute(get(url(kApiHost, *server, "/hop/11")));
    expect_network_error(eleven);
}

TEST_F(HttpClientTest, RedirectStatusDecidesMethodAndBody) {
    auto server = https_server([](const RecordedRequest& r) {
        if (r.target == "/final") return ok_text(r.method + "|" + r.body + "|" + r.value("content-type"));
        return ScriptedResponse::redirect(static_cast<std::uint16_t>(std::stoi(r.target.substr(1))), "/final");
    });
    auto http = client();
    struct Case {
        int status;
        HttpMethod method;
        std::string expected;
    };
    const Case cases[] = {
        {307, HttpMethod::Get, "GET||"},
        {308, HttpMethod::Get, "GET||"},
        {303, HttpMethod::Post, "GET||"},
        {302, HttpMethod::Delete, "GET||"},
        {301, HttpMethod::Get, "GET||"},
    };
    for (const auto& c : cases) {
        HttpRequest request = get(url(kApiHost, *server, "/" + std::to_string(c.status)));
        request.method = c.method;
        if (c.method != HttpMethod::Get) {
            request.body = "a=1";
            request.add_header("Content-Type", "application/x-www-form-urlencoded");
        }
        auto response = http->execute(request);
        ASSERT_TRUE(response.ok()) << response.error().to_string();
        EXPECT_EQ(response->body, c.expected) << c.status;
    }
}

// A 307 or 308 asks for the same request again: one other than GET stays
// sent once, and the caller is told the venue may have acted on it.
TEST_F(HttpClientTest, ARepeatingRedirectOfARequestOtherThanGetIsNotFollowed) {
    auto server = https_server([](const RecordedRequest& r) {
        if (r.target == "/final") return ok_text("again");
        return ScriptedResponse::redirect(static_cast<std::uint16_t>(std::stoi(r.target.substr(1))), "/final");
    });
    auto http = client();
    for (const int status : {307, 308}) {
        for (const HttpMethod method : {HttpMethod::Post, HttpMethod::Put, HttpMethod::Delete}) {
            SCOPED_TRACE(status);
            HttpRequest request = get(url(kApiHost, *server, "/" + std::to_string(status)));
            request.method = method;
            request.body = "a=1";
            request.add_header("Content-Type", "application/x-www-form-urlencoded");
            auto result = http->execute(request);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), ExchangeError::Kind::Network);
            EXPECT_TRUE(result.error().outcome_unknown());
            EXPECT_NE(result.error().to_string().find("redirected with HTTP " + std::to_string(status)),
                      std::string::npos)
                << result.error().to_string();
        }
    }
    for (const auto& r : server->requests()) EXPECT_NE(r.target, "/final");
    EXPECT_EQ(server->request_count(), 6u);
}

TEST_F(HttpClientTest, CrossOriginRedirectIsReturnedAndTheKeyStaysHome) {
    auto elsewhere = https_server([](const RecordedRequest&) { return ok_text("elsewhere"); });
    auto plain = std::make_unique<LoopbackHttpServer>([](const RecordedRequest&) { return ok_text("plain"); });
    hook::map_host(kApiHost, plain->port(), "127.0.0.1", plain->port());
    std::string target;
    auto server = https_server([&](const RecordedRequest&) { return ScriptedResponse::redirect(302, target); });

    const std::string targets[] = {
        url(kOtherHost, *server, "/x"),                // another host, same port
        url(kApiHost, *elsewhere, "/x"),               // another port
        url(kApiHost, *plain, "/x", "http"),           // https to http
        "http://" + kApiHost + ":" + std::to_string(server->port()) + "/x",  // same port, other scheme
    };
    auto http = client();
    for (const auto& t : targets) {
        target = t;
        auto response = http->execute(get(url(kApiHost, *server, "/start")).header("X-MBX-APIKEY", "key"));
        ASSERT_TRUE(response.ok()) << response.error().to_string();
        EXPECT_EQ(response->status, 302) << t;
        ASSERT_FALSE(response->headers.empty());
        EXPECT_EQ(response->headers.front(), (std::pair<std::string, std::string>{"location", t}));
    }
    EXPECT_EQ(elsewhere->request_count(), 0u);
    EXPECT_EQ(plain->request_count(), 0u);
    for (const auto& r : server->requests()) EXPECT_EQ(r.target, "/start");
}

// ---- requests that must not go out twice ----

// A connection kept alive from an earlier call that dies once the order is
// read: curl would silently send the order again on a fresh connection.
TEST_F(HttpClientTest, ARequestOtherThanGetLeavesOnceWhenItsReplyIsLost) {
    for (const std::string scheme : {"https", "http"}) {
        SCOPED_TRACE(scheme);
        LoopbackHttpServer plain([](const RecordedRequest& r) {
            ScriptedResponse s = ok_text("{}");
            s.drop = r.target.rfind("/drop", 0) == 0;
            return s;
        });
        std::unique_ptr<LoopbackHttpServer> tls;
        LoopbackHttpServer* server = &plain;
        if (scheme == "https") {
            tls = https_server([](const RecordedRequest& r) {
                ScriptedResponse s = ok_text("{}");
                s.drop = r.target.rfind("/drop", 0) == 0;
                return s;
            });
            server = tls.get();
        }
        const std::string host = scheme == "https" ? kApiHost : std::string("127.0.0.1");
        auto http = client();
        for (const HttpMethod method : {HttpMethod::Post, HttpMethod::Delete, HttpMethod::Put}) {
            const std::string name(olvane::method_text(method));
            SCOPED_TRACE(name);
            ASSERT_TRUE(http->execute(get(url(host, *server, "/warm", scheme))).ok());
            HttpRequest request = order_post(url(host, *server, "/drop-" + name, scheme));
            request.method = method;
            auto lost = http->execute(request);
            expect_network_error(lost);
            EXPECT_EQ(count_targets(*server, "/drop-" + name), 1u);
            ASSERT_FALSE(lost.ok());
            EXPECT_TRUE(lost.error().outcome_unknown());
            EXPECT_EQ(lost.error().to_string(),
                      "network error: connection closed before the reply; " + std::string(olvane::kUnknownOutcome));
            EXPECT_EQ(lost.error().to_string().find("SIG"), std::string::npos);
        }
        // On a fresh connection the order goes out once too, and says the same.
        auto fresh_client = client();
        auto fresh = fresh_client->execute(order_post(url(host, *server, "/drop-fresh", scheme)));
        ASSERT_FALSE(fresh.ok());
        EXPECT_EQ(count_targets(*server, "/drop-fresh"), 1u);
        EXPECT_TRUE(fresh.error().outcome_unknown()) << fresh.error().to_string();
        EXPECT_EQ(fresh.error().kind(), ExchangeError::Kind::Network);

        // A GET keeps curl's retry of a reused connection: it is tried again
        // once on a fresh one, and its error says nothing of an outcome.
        ASSERT_TRUE(http->execute(get(url(host, *server, "/warm", scheme))).ok());
        auto read = http->execute(get(url(host, *server, "/drop-get", scheme)));
        expect_network_error(read);
        EXPECT_EQ(count_targets(*server, "/drop-get"), 2u);
        ASSERT_FALSE(read.ok());
        EXPECT_FALSE(read.error().outcome_unknown());

        // The client is usable again afterwards.
        auto after = http->execute(order_post(url(host, *server, "/after", scheme)));
        ASSERT_TRUE(after.ok()) << after.error().to_string();
    }
}

// Nothing of the request left: the error says nothing of an outcome.
TEST_F(HttpClientTest, AnOrderRefusedBeforeSendingSaysNothingOfAnOutcome) {
    auto http = client();
    std::uint16_t port = 0;
    {
        LoopbackHttpServer gone([](const RecordedRequest&) { return ok_text(""); });
        port = gone.port();
    }
    auto refused = http->execute(order_post("http://127.0.0.1:" + std::to_string(port) + "/order"));
    expect_network_error(refused);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().outcome_unknown()) << refused.error().to_string();

    auto unresolved = http->execute(order_post("http://name.invalid/order"));
    ASSERT_FALSE(unresolved.ok());
    EXPECT_FALSE(unresolved.error().outcome_unknown()) << unresolved.error().to_string();

    TestCa unknown("Unknown CA");
    LoopbackHttpServer untrusted(unknown.issue_server({kApiHost}),
                                 [](const RecordedRequest&) { return ok_text("should not be read"); });
    hook::map_host(kApiHost, untrusted.port(), "127.0.0.1", untrusted.port());
    auto handshake = http->execute(order_post(url(kApiHost, untrusted, "/order")));
    ASSERT_FALSE(handshake.ok());
    EXPECT_FALSE(handshake.error().outcome_unknown()) << handshake.error().to_string();
    EXPECT_EQ(untrusted.request_count(), 0u);

    // Through a proxy whose tunnel goes nowhere, nothing reached the venue.
    ConnectProxy proxy;
    proxy.route(kApiHost, port, "127.0.0.1", port);
    ClientConfig config;
    config.proxy = proxy.url();
    auto tunnelled = client(config)->execute(order_post("https://" + kApiHost + ":" + std::to_string(port) + "/o"));
    ASSERT_FALSE(tunnelled.ok());
    EXPECT_FALSE(tunnelled.error().outcome_unknown()) << tunnelled.error().to_string();
}

TEST_F(HttpClientTest, AnOrderThroughAProxyLeavesOnceWhenItsReplyIsLost) {
    auto server = https_server([](const RecordedRequest& r) {
        ScriptedResponse s = ok_text("{}");
        s.drop = r.target == "/drop";
        return s;
    });
    ConnectProxy proxy;
    proxy.route(kApiHost, server->port(), "127.0.0.1", server->port());
    ClientConfig config;
    config.proxy = proxy.url();
    auto http = client(config);
    ASSERT_TRUE(http->execute(get(url(kApiHost, *server, "/warm"))).ok());
    auto lost = http->execute(order_post(url(kApiHost, *server, "/drop")));
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(lost.error().outcome_unknown()) << lost.error().to_string();
    EXPECT_EQ(count_targets(*server, "/drop"), 1u);
}

// curl reads a head past its bounds as out of memory (one endless line) or
// as a receive failure (too many lines).
TEST_F(HttpClientTest, AReplyHeadThatNeverEndsIsSaidToBeTooLarge) {
    auto server = https_server([](const RecordedRequest& r) {
        ScriptedResponse s = ok_text("{}");
        if (r.target == "/line") s.raw_prefix = "HTTP/1.1 200 OK\r\nX-Endless: " + std::string(300u << 10, 'a');
        if (r.target == "/lines")
            for (int i = 0; i < 5000; ++i) s.headers.emplace_back("X-Line-" + std::to_string(i), std::string(100, 'b'));
        return s;
    });
    auto http = client();
    for (const std::string target : {"/line", "/lines"}) {
        auto result = http->execute(get(url(kApiHost, *server, target)));
        ASSERT_FALSE(result.ok()) << target;
        EXPECT_EQ(result.error(), ExchangeError::network("response header too large")) << target;
    }
    EXPECT_TRUE(http->execute(get(url(kApiHost, *server, "/fine"))).ok());
}

// ---- proxies ----

TEST_F(HttpClientTest, ProxyFromTheEnvironmentTunnelsTlsRequests) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("via proxy"); });
    ConnectProxy proxy;
    proxy.route(kApiHost, server->port(), "127.0.0.1", server->port());
    // Name resolution is the proxy's job: without the client-side mapping the
    // CONNECT names the venue's host.
    hook::reset();
    hook::add_trusted_ca_pem(test_ca().cert_pem());
    ScopedEnv env("HTTPS_PROXY", proxy.url());
    const std::string authority = kApiHost + ":" + std::to_string(server->port());

    auto response = client()->execute(get(url(kApiHost, *server, "/p")).header("X-MBX-APIKEY", "key"));
    ASSERT_TRUE(response.ok()) << response.error().to_string();
    EXPECT_EQ(response->body, "via proxy");
    EXPECT_EQ(proxy.connect_targets(), (std::vector<std::string>{authority}));
    // The venue's key goes through the tunnel, never into the CONNECT head.
    for (const auto& headers : proxy.request_headers())
        for (const auto& [name, value] : headers) EXPECT_NE(value, "key") << name;
    EXPECT_EQ(server->requests().back().value("x-mbx-apikey"), "key");
}

TEST_F(HttpClientTest, ProxyPrecedence) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    ConnectProxy first, second;
    for (ConnectProxy* p : {&first, &second}) p->route(kApiHost, server->port(), "127.0.0.1", server->port());
    const auto u = url(kApiHost, *server, "/p");

    {   // a configured proxy wins over the environment
        ScopedEnv env("HTTPS_PROXY", first.url());
        ClientConfig config;
        config.proxy = second.url();
        ASSERT_TRUE(client(config)->execute(get(u)).ok());
        EXPECT_EQ(first.connect_targets().size(), 0u);
        EXPECT_EQ(second.connect_targets().size(), 1u);
    }
    {   // lower case wins over upper case, as in curl
        ScopedEnv upper("HTTPS_PROXY", first.url());
        ScopedEnv lower("https_proxy", second.url());
        ASSERT_TRUE(client()->execute(get(u)).ok());
        EXPECT_EQ(first.connect_targets().size(), 0u);
        EXPECT_EQ(second.connect_targets().size(), 2u);
    }
    {   // ALL_PROXY serves when no scheme-specific variable is set
        ScopedEnv all("ALL_PROXY", first.url());
        ASSERT_TRUE(client()->execute(get(u)).ok());
        EXPECT_EQ(first.connect_targets().size(), 1u);
    }
    {   // NO_PROXY sends matching hosts direct
        ScopedEnv env("HTTPS_PROXY", first.url());
        ScopedEnv none("NO_PROXY", "localhost," + kApiHost);
        ASSERT_TRUE(client()->execute(get(u)).ok());
        EXPECT_EQ(first.connect_targets().size(), 1u);
    }
    {   // upper-case HTTP_PROXY is honoured for plain requests
        LoopbackHttpServer plain([](const RecordedRequest&) { return ok_text("plain"); });
        ScopedEnv env("HTTP_PROXY", first.url());
        auto result = client()->execute(get("http://127.0.0.1:" + std::to_string(plain.port()) + "/"));
        // The test proxy serves CONNECT only and refuses the forwarded request.
        ASSERT_TRUE(result.ok()) << result.error().to_string();
        EXPECT_EQ(result->status, 405);
        EXPECT_EQ(plain.request_count(), 0u);
        EXPECT_EQ(first.request_lines().back().rfind("GET http://127.0.0.1:", 0), 0u);
    }
}

TEST_F(HttpClientTest, RefusedProxyUrlsFailBuildWithoutTheirSecrets) {
    for (std::string bad : {"ftp://user:SECRETPW@proxy.example:21", "http://user:SECRETPW@[::1",
                            "http://user:SECRETPW@exa mple:8080", "http://user:SECRETPW@proxy\r\n:8080", "http://:8080"}) {
        ClientConfig config;
        config.proxy = bad;
        auto built = HttpClient::build(config);
        ASSERT_FALSE(built.ok()) << bad;
        EXPECT_EQ(built.error().kind(), ExchangeError::Kind::Network);
        EXPECT_EQ(built.error().to_string().find("SECRETPW"), std::string::npos);
    }
    for (std::string good : {"http://127.0.0.1:3128", "proxy.example:3128", "socks5h://user:pw@127.0.0.1:1080"}) {
        ClientConfig config;
        config.proxy = good;
        EXPECT_TRUE(HttpClient::build(config).ok()) << good;
    }
}

// ---- trust ----

TEST_F(HttpClientTest, CertificatesOutsideTheTrustedSetAreRefused) {
    TestCa unknown("Unknown CA");
    const auto unknown_cert = unknown.issue_server({kApiHost});
    const auto wrong_name = test_ca().issue_server({"elsewhere.test.example"}, {});
    auto http = client();
    for (const CertAndKey* cert : {&unknown_cert, &wrong_name}) {
        LoopbackHttpServer server(*cert, [](const RecordedRequest&) { return ok_text("should not be read"); });
        hook::map_host(kApiHost, server.port(), "127.0.0.1", server.port());
        auto result = http->execute(get(url(kApiHost, server, "/t")));
        expect_network_error(result);
        // The failure names the host it failed for.
        if (!result.ok()) {
            EXPECT_EQ(result.error().text().rfind("TLS with " + std::string(kApiHost) + " failed: ", 0), 0u)
                << result.error().text();
        }
        EXPECT_EQ(server.request_count(), 0u);
    }
}

TEST_F(HttpClientTest, TheTestCaIsTrustedOnlyThroughTheHook) {
    auto server = https_server([](const RecordedRequest&) { return ok_text("ok"); });
    ASSERT_TRUE(client()->execute(get(url(kApiHost, *server, "/"))).ok());

    hook::reset();
    hook::map_host(kApiHost, server->port(), "127.0.0.1", server->port());
    // Not trusted by the built-in roots, and no certificate file of the
    // environment may change that.
    const std::string ca_file = test_ca().write_cert_file();
    ScopedEnv file("SSL_CERT_FILE", ca_file);
    ScopedEnv curl_file("CURL_CA_BUNDLE", ca_file);
    auto result = client()->execute(get(url(kApiHost, *server, "/")));
    expect_network_error(result);
    EXPECT_EQ(server->request_count(), 1u);
    std::remove(ca_file.c_str());
}

TEST(BuiltinRoots, HoldThePublicRootSet) {
    const auto pem = olvane::net::builtin_root_pem();
    std::size_t count = 0;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    EXPECT_GT(count, 50u);
    EXPECT_EQ(olvane::net::builtin_root_pem().data(), pem.data());  // parsed once, stable
}

}  // namespace
