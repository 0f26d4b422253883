// The reading of a REST reply on its own, without transport or Python: a
// Binance depth reply of 1,000 levels a side and a 1,000-candle klines reply,
// read (a) from their bytes (kit/json_reply.hpp) and (b) by the document
// reader as before. Nanoseconds per level and per candle, medians of rounds.
// Build with -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_BENCH=ON and run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/exchanges/binance/records.hpp"
#include "core/exchanges/kit/json_read.hpp"

namespace {

std::string depth_body(int levels) {
    std::string body = R"({"lastUpdateId":1027024,"bids":[)";
    char level[64];
    for (int side = 0; side < 2; ++side) {
        if (side == 1) body += R"(],"asks":[)";
        for (int i = 0; i < levels; ++i) {
            std::snprintf(level, sizeof level, R"(%s["%.8f","%.8f"])", i == 0 ? "" : ",",
                          30000.0 + (side == 0 ? -0.01 : 0.01) * (i + side), 0.001 * (1 + i % 97));
            body += level;
        }
    }
    return body + "]}";
}

std::string klines_body(int count) {
    std::string body = "[";
    char row[256];
    for (int i = 0; i < count; ++i) {
        const long long t = 1700000000000LL + 60000LL * i;
        const double o = 30000.0 + i % 50;
        std::snprintf(row, sizeof row,
                      R"(%s[%lld,"%.8f","%.8f","%.8f","%.8f","%.8f",%lld,"%.8f",%d,"6.00000000","180000.00000000","0"])",
                      i == 0 ? "" : ",", t, o, o + 5, o - 5, o + 1, 12.5 + i % 7, t + 59999, 375000.0 + i, 100 + i);
        body += row;
    }
    return body + "]";
}

template <class Read>
double median_ns(Read read, int items) {
    std::vector<double> rounds;
    for (int r = 0; r < 15; ++r) {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kCalls = 20;
        for (int i = 0; i < kCalls; ++i) read();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        rounds.push_back(took.count() / kCalls / items);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
    using namespace olvane;
    const std::string depth = depth_body(1000);
    const std::string klines = klines_body(1000);
    const auto document = [](const std::string& body) {
        return kit::parse_document(body, kit::DuplicateKeys::Refuse);
    };
    if (!binance::scan_depth(depth) || !binance::scan_klines(klines)) {
        std::fprintf(stderr, "the fast readers declined the bench replies\n");
        return 1;
    }
    const double scan_level = median_ns([&] { return binance::scan_depth(depth)->bids.size(); }, 2000);
    const double doc_level = median_ns([&] { return binance::depth_from_document(document(depth).value())->bids.size(); }, 2000);
    const double scan_candle = median_ns([&] { return binance::scan_klines(klines)->size(); }, 1000);
    const double doc_candle = median_ns([&] { return binance::klines_from_document(document(klines).value())->size(); }, 1000);
    std::printf("depth, 1,000 levels a side (%zu bytes): %6.1f ns a level from the bytes, %6.1f ns by the document (%.1fx)\n",
                depth.size(), scan_level, doc_level, doc_level / scan_level);
    std::printf("klines, 1,000 candles (%zu bytes):       %6.1f ns a candle from the bytes, %6.1f ns by the document (%.1fx)\n",
                klines.size(), scan_candle, doc_candle, doc_candle / scan_candle);
    return 0;
}
