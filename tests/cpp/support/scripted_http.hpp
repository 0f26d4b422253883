// Test doubles for venue clients: a scripted HTTP transport that records every
// request it is given, and a fixed clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

#ifdef OLVANE_RECORD_REPLIES
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>

#include "support/reply_text.hpp"
#endif

namespace olvane::testing {

// What the test scripts and what the transport saw. Shared between the test
// and the transport, which the client under test owns.
struct HttpScript {
    std::deque<Result<HttpResponse>> replies;
    std::vector<HttpRequest> requests;
    // When set, answers every request in place of the scripted replies (a
    // reply made from the request itself, such as a page that quotes it).
    std::function<Result<HttpResponse>(const HttpRequest&)> responder;
    // The replies the transport gave, in order.
    std::vector<HttpResponse> served;
#ifdef OLVANE_RECORD_REPLIES
    // A recording run (the fuzz seed script builds one) writes what each
    // script served to the working folder, one file per script, named for
    // the test that ran it.
    ~HttpScript() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (served.empty() || test == nullptr) return;
        static std::atomic<int> counter{0};
        std::string name = std::string(test->file()) + "." + test->test_suite_name() + "." + test->name();
        name = name.substr(name.find_last_of("/\\") + 1);
        for (char& c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) c = '_';
        std::ofstream(name + "." + std::to_string(counter++), std::ios::binary) << join_replies(served);
    }
#endif

    HttpScript& reply(std::uint16_t status, std::string body, HeaderList headers = {}) {
        replies.emplace_back(HttpResponse{status, std::move(headers), std::move(body)});
        return *this;
    }
    HttpScript& ok(std::string body) { return reply(200, std::move(body)); }
    HttpScript& fail(ExchangeError error) {
        replies.emplace_back(std::move(error));
        return *this;
    }

    const HttpRequest& last() const { return requests.back(); }
};

// Answers each request with the next scripted reply; with none left, a
// Network error naming the URL, so that an unexpected request fails loudly.
class ScriptedTransport final : public HttpTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<HttpScript> script) : script_(std::move(script)) {}

    Result<HttpResponse> execute(const HttpRequest& request) override {
        script_->requests.push_back(request);
        if (script_->responder) return script_->responder(request);
        if (script_->replies.empty()) return ExchangeError::network("no scripted reply for " + request.url);
        Result<HttpResponse> next = std::move(script_->replies.front());
        script_->replies.pop_front();
        if (next) script_->served.push_back(next.value());
        return next;
    }

private:
    std::shared_ptr<HttpScript> script_;
};

inline Clock fixed_clock(std::int64_t ms) {
    return [ms] { return ms; };
}

}  // namespace olvane::testing
