// Kraken's depth replies read from their bytes agree with the document reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchanges/kraken/records.hpp"
#include "support/rest_agreement.hpp"

namespace olvane::testing {
namespace {

// The spot reply check past the parse: no error text, a result.
Status spot_passes(const kit::Document& doc) {
    const nlohmann::json* errors = kit::member(doc.root(), "error");
    if (errors != nullptr && errors->is_array() && !errors->empty() && errors->front().is_string())
        return ExchangeError::venue("error", errors->front().get<std::string>());
    if (kit::member(doc.root(), "result") == nullptr) return ExchangeError::deserialization("missing result");
    return {};
}

// The spot reading: the result's first pair (by key), its two sides.
Result<OrderBookSnapshot> spot_book(const kit::Document& reply) {
    const kit::ReadContext ctx{&reply};
    const nlohmann::json* result = kit::member(reply.root(), "result");
    if (result == nullptr || !result->is_object() || result->empty())
        return ExchangeError::deserialization("empty result");
    const nlohmann::json& entry = result->begin().value();
    OrderBookSnapshot book;
    OLV_TRY(book.bids, kraken::depth_levels(kit::member(entry, "bids"), ctx));
    OLV_TRY(book.asks, kraken::depth_levels(kit::member(entry, "asks"), ctx));
    return book;
}

Result<OrderBookSnapshot> futures_book(const kit::Document& reply) {
    const kit::ReadContext ctx{&reply};
    const nlohmann::json* levels = kit::member(reply.root(), "orderBook");
    if (levels == nullptr) return ExchangeError::deserialization("missing orderBook");
    OrderBookSnapshot book;
    OLV_TRY(book.bids, kraken::depth_levels(kit::member(*levels, "bids"), ctx));
    OLV_TRY(book.asks, kraken::depth_levels(kit::member(*levels, "asks"), ctx));
    return book;
}

Status futures_passes(const kit::Document& doc) {
    const nlohmann::json* result = kit::member(doc.root(), "result");
    if (result != nullptr && result->is_string() && result->get<std::string>() == "error")
        return ExchangeError::venue("error", "error");
    return {};
}

TEST(KrakenRestScan, SpotBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"error":[],"result":{"XXBTZUSD":{"asks":[["30500.10000","1.234",1688671000],["30501.0","0.5",1688671001]],"bids":[["30499.90000","2.000",1688671002]]}}})",
        R"({"result":{"XETHZUSD":{"bids":[],"asks":[[1.5,"2",3]]}}})",
    };
    expect_rest_readers_agree(samples, rest_readers(kraken::scan_spot_book, spot_book, spot_passes));
}

TEST(KrakenRestScan, FuturesBookAgreesWithTheDocumentReader) {
    const std::vector<std::string> samples = {
        R"({"result":"success","orderBook":{"bids":[[40186,5.0183],[40185.5,0.4]],"asks":[[40187,3.5],[40187.5,0]]},"serverTime":"2022-03-21T10:00:00.000Z"})",
    };
    expect_rest_readers_agree(samples, rest_readers(kraken::scan_futures_book, futures_book, futures_passes));
}

TEST(KrakenRestScan, LeavesErrorsAndSeveralPairsToTheDocumentReader) {
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":["EQuery:Unknown asset pair"]})").has_value());
    EXPECT_FALSE(kraken::scan_spot_book(R"({"error":[],"result":{"B":{"bids":[],"asks":[]},"A":{"bids":[],"asks":[]}}})")
                     .has_value());
    EXPECT_FALSE(kraken::scan_futures_book(R"({"result":"error","error":"apiLimitExceeded"})").has_value());
    EXPECT_FALSE(kraken::scan_futures_book(R"({"orderBook":{"bids":[],"asks":[]}})").has_value());
}

}  // namespace
}  // namespace olvane::testing
