// OKX's large REST replies read from their bytes agree with the envelope and document readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/okx/client.hpp"
#include "core/exchanges/okx/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

TEST(OkxRestScan, BookAgreesWithTheEnvelopeReader) {
    const std::vector<std::string> samples = {
        R"({"code":"0","msg":"","data":[{"asks":[["41006.8","0.60038921","0","1"]],"bids":[["41006.3","0.30178218","0","2"],["41006","0"]],"ts":"1629966436396"}]})",
        R"({"data":[{"bids":[],"asks":[["1.5","2"]]}],"code":"0"})",
    };
    expect_rest_readers_agree(samples, "okx book");
}

TEST(OkxRestScan, CandlesAgreeWithTheEnvelopeReader) {
    const std::vector<std::string> samples = {
        R"({"code":"0","msg":"","data":[["1597026383085","3.721","3.743","3.677","3.708","8422410","22698348.04828491","12698348.04828491","0"],["1597026383000","3.731","3.799","3.494","3.72","24912403","67632347.24399722","37632347.24399722","1"]]})",
        R"({"code":"0","data":[]})",
    };
    expect_rest_readers_agree(samples, "okx candles");
}

TEST(OkxRestScan, LeavesOtherEnvelopesAndSeveralBooksToTheDocumentReader) {
    const char* const declined[] = {
        R"({"code":"51001","msg":"Instrument ID does not exist","data":[]})",
        R"({"code":0,"data":[{"bids":[],"asks":[]}]})",
        R"({"code":"0","data":[]})",
        R"({"code":"0","data":[{"bids":[],"asks":[]},{"bids":[],"asks":[]}]})",
        R"({"code":"0","data":[{"bids":[["1","2",3]],"asks":[]}]})",
    };
    for (const char* body : declined) EXPECT_FALSE(okx::scan_book_reply(body).has_value()) << body;
}

}  // namespace
}  // namespace olvane::testing
