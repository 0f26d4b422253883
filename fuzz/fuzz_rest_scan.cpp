// Every venue's fast REST reader against the reading it stands in for (the
// reply check, then the document reader), on the fuzzer's bytes as a 2xx
// body: whatever a fast reader takes, the slow one reads to the same result.
// The first byte picks the reader, so that each one meets inputs of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/rest_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& pairs = olvane::testing::rest_reader_pairs();
    const olvane::testing::RestReaders& readers = pairs[data[0] % pairs.size()].readers;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<std::string> fast = readers.first(body);
    if (fast) FUZZ_CHECK(*fast == readers.second(body));
    return 0;
}
