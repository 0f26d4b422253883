// Bybit's fast frame scanner against its document reader: whatever the
// scanner takes, the document reader reads to the same result; neither
// reader fails a frame other than with a deserialization error, and the
// scanner appends nothing to a frame it declines.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/exchanges/bybit/stream_decode.hpp"
#include "stream_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const olvane::kit::VenueSymbolMap symbols{{"BTCUSDT", olvane::Symbol("BTC", "USDT")}};
    // Tickers are read against what earlier frames left: one cache for the run.
    static olvane::bybit::TickerCache tickers;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    olvane::bybit::TickerCache fresh;
    const auto document = olvane::bybit::decode_frame_document(frame, symbols, fresh);
    if (!document) FUZZ_CHECK(document.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    check_hot_reader(
        [&](std::vector<olvane::Event>& list) { return olvane::bybit::decode_hot_frame(frame, symbols, list); },
        [&] { return olvane::testing::render(document); });
    const auto carried = olvane::bybit::decode_frame_document(frame, symbols, tickers);
    if (!carried) FUZZ_CHECK(carried.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    if (tickers.size() > 10000) tickers.clear();
    return 0;
}
