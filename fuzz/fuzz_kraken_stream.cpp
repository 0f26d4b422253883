// Kraken's stream readers: whatever the fast scanner takes, the document
// reader reads to the same events; no reader, public or private, fails a
// frame other than with a deserialization error; the private readers'
// order memory keeps only open orders.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exchanges/kraken/stream_decode.hpp"
#include "stream_check.hpp"

namespace {

using olvane::ExchangeError;

void check_known(const olvane::kraken::KnownOrders& known) {
    for (const auto& [id, order] : known) FUZZ_CHECK(id == order.id && olvane::is_open_status(order.status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const olvane::kit::VenueSymbolMap products{{"PF_XBTUSD", olvane::Symbol("BTC", "USD")}};
    static olvane::kraken::KnownOrders spot_known, futures_known;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto document = olvane::kraken::decode_ws(frame, products, &spot_known);
    if (!document) FUZZ_CHECK(document.error().kind() == ExchangeError::Kind::Deserialization);
    check_known(spot_known);
    static const olvane::kit::VenueSymbolMap none;
    check_hot_reader([&](std::vector<olvane::Event>& list) { return olvane::kraken::decode_hot_frame(frame, list); },
                     [&] { return olvane::testing::render(olvane::kraken::decode_ws(frame, none, nullptr)); });
    const auto futures = olvane::kraken::decode_futures_private(frame, futures_known);
    if (!futures) FUZZ_CHECK(futures.error().kind() == ExchangeError::Kind::Deserialization);
    check_known(futures_known);
    if (spot_known.size() > 1000) spot_known.clear();
    if (futures_known.size() > 1000) futures_known.clear();
    return 0;
}
