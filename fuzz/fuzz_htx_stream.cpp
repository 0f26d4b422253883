// HTX's fast frame scanner against its document reader: whatever the scanner
// takes, the document reader reads to the same result; no reader of a market
// or account frame fails other than with a deserialization error, and the
// ping answer never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/exchanges/htx/internal.hpp"
#include "core/exchanges/htx/stream_decode.hpp"
#include "stream_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const olvane::kit::VenueSymbolMap symbols{{"btcusdt", olvane::Symbol("BTC", "USDT")}};
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto document = olvane::htx::decode_market_document(frame, symbols);
    if (!document) FUZZ_CHECK(document.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    check_hot_reader(
        [&](std::vector<olvane::Event>& list) { return olvane::htx::decode_hot_frame(frame, symbols, list); },
        [&] { return olvane::testing::render(document); });
    const auto private_frame = olvane::htx::decode_swap_private(frame);
    if (!private_frame) FUZZ_CHECK(private_frame.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    (void)olvane::htx::answer_ping(frame);
    return 0;
}
