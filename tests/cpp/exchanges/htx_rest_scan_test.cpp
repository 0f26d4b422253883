// HTX's depth reply read from its bytes agrees with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/htx/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// What the reply check passes as it is: "status":"ok".
Status status_ok(const kit::Document& doc) {
    const nlohmann::json* status = kit::member(doc.root(), "status");
    if (status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "ok") return {};
    return ExchangeError::venue("status", "not ok");
}

TEST(HtxRestScan, BookAgreesWithTheDocumentReader) {
    const Symbol market{"BTC", "USDT"};
    const std::vector<std::string> samples = {
        R"({"ch":"market.btcusdt.depth.step0","status":"ok","ts":1630983549503,"tick":{"ts":1630983549500,"version":137107356754,"bids":[[52690.69,0.36281],[52690.68,0.2]],"asks":[[52690.7,0.372591],["52691.5","0"]]}})",
        R"({"status":"ok","tick":{"version":"x","ts":-1.5,"bids":[[1,2,3]],"asks":[]}})",
        R"({"status":"ok","tick":{"version":18446744073709551616,"ts":9223372036854775808,"bids":[],"asks":[]}})",
    };
    expect_rest_readers_agree(
        samples, rest_readers([market](std::string_view body) { return htx::scan_book_reply(body, market); },
                              [market](const kit::Document& reply) { return htx::book_from_document(reply, market); },
                              status_ok));
}

TEST(HtxRestScan, LeavesOtherEnvelopesToTheReplyCheck) {
    const Symbol market{"BTC", "USDT"};
    const char* const declined[] = {
        R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol"})",
        R"({"code":200,"tick":{"bids":[],"asks":[]}})",
        R"({"status":"ok","tick":{"bids":[],"asks":[]},"tick":{}})",
        R"({"status":"ok","tick":{"bids":[[1e3,1]],"asks":[]}})",
    };
    for (const char* body : declined) EXPECT_FALSE(htx::scan_book_reply(body, market).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
