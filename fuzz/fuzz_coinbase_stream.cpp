// Coinbase's fast frame scanner against its document reader: whatever the
// scanner takes, the document reader reads to the same result; neither reader
// fails a frame other than with a deserialization error.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exchanges/coinbase/stream_decode.hpp"
#include "stream_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto document = olvane::coinbase::decode_document(frame);
    if (!document) FUZZ_CHECK(document.error().kind() == olvane::ExchangeError::Kind::Deserialization);
    check_hot_reader([&](std::vector<olvane::Event>& list) { return olvane::coinbase::decode_hot(frame, list); },
                     [&] { return olvane::testing::render(document); });
    return 0;
}
