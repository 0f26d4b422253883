#include "core/exchanges/okx/records.hpp"

#include <utility>

#include "core/exchanges/kit/values.hpp"
#include "core/text.hpp"

namespace olvane::okx {

namespace {

using nlohmann::json;
using kit::Presence;
constexpr Presence kOpt = Presence::Optional;

// An array of arrays of texts: book levels, candle rows.
struct TextRows {
    using value_type = std::vector<std::vector<std::string>>;
    static constexpr const char* expected = "a sequence";
    Result<value_type> read(const json& v, const kit::ReadContext&) const { return read_text_rows(v); }
};

constexpr auto kEnvelope = kit::record<Envelope>("Envelope", kit::text("code", &Envelope::code),
                                                 kit::text("msg", &Envelope::msg, kOpt),
                                                 kit::any("data", &Envelope::data, kOpt));

constexpr auto kTicker = kit::record<RawTicker>(
    "RawTicker", kit::text("last", &RawTicker::last), kit::text("bidPx", &RawTicker::bidPx),
    kit::text("askPx", &RawTicker::askPx), kit::text("vol24h", &RawTicker::vol24h),
    kit::text("ts", &RawTicker::ts, kOpt));

constexpr auto kDepth = kit::record<RawDepth>("RawDepth", kit::custom("bids", &RawDepth::bids, TextRows{}),
                                              kit::custom("asks", &RawDepth::asks, TextRows{}),
                                              kit::text("ts", &RawDepth::ts, kOpt));

constexpr auto kOrder = kit::record<RawOrder>(
    "RawOrder", kit::text("instId", &RawOrder::instId, kOpt), kit::text("ordId", &RawOrder::ordId),
    kit::text("clOrdId", &RawOrder::clOrdId, kOpt), kit::text("side", &RawOrder::side),
    kit::text("ordType", &RawOrder::ordType), kit::text("state", &RawOrder::state), kit::text("sz", &RawOrder::sz),
    kit::text("accFillSz", &RawOrder::accFillSz, kOpt), kit::text("px", &RawOrder::px, kOpt),
    kit::text("avgPx", &RawOrder::avgPx, kOpt));

constexpr auto kPlaceResult = kit::record<PlaceResult>(
    "PlaceResult", kit::text("ordId", &PlaceResult::ordId, kOpt), kit::text("clOrdId", &PlaceResult::clOrdId, kOpt),
    kit::text("sCode", &PlaceResult::sCode, kOpt), kit::text("sMsg", &PlaceResult::sMsg, kOpt));

constexpr auto kAlgoResult = kit::record<AlgoResult>("AlgoResult", kit::text("algoId", &AlgoResult::algoId, kOpt),
                                                     kit::text("sCode", &AlgoResult::sCode, kOpt),
                                                     kit::text("sMsg", &AlgoResult::sMsg, kOpt));

constexpr auto kCoinDetail = kit::record<CoinDetail>("CoinDetail", kit::text("ccy", &CoinDetail::ccy),
                                                     kit::text("availBal", &CoinDetail::availBal, kOpt),
                                                     kit::text("frozenBal", &CoinDetail::frozenBal, kOpt));

constexpr auto kBalance =
    kit::record<RawBalance>("RawBalance", kit::list("details", &RawBalance::details, kCoinDetail));

constexpr auto kPosition = kit::record<RawOkxPosition>(
    "RawOkxPosition", kit::text("instId", &RawOkxPosition::instId),
    kit::text("posSide", &RawOkxPosition::posSide, kOpt), kit::text("pos", &RawOkxPosition::pos),
    kit::text("avgPx", &RawOkxPosition::avgPx, kOpt), kit::text("markPx", &RawOkxPosition::markPx, kOpt),
    kit::text("lever", &RawOkxPosition::lever), kit::text("upl", &RawOkxPosition::upl),
    kit::text("mgnMode", &RawOkxPosition::mgnMode));

}  // namespace

Result<std::vector<std::vector<std::string>>> read_text_rows(const json& data) {
    if (!data.is_array()) return kit::invalid_type(data, "a sequence");
    std::vector<std::vector<std::string>> rows;
    rows.reserve(data.size());
    for (const json& row : data) {
        if (!row.is_array()) return kit::invalid_type(row, "a sequence");
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const json& e : row) {
            if (!e.is_string()) return kit::invalid_type(e, "a string");
            texts.push_back(e.get<std::string>());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

Result<Envelope> read_envelope(std::string_view body) {
    return kit::read_body(kEnvelope, body, kit::DuplicateKeys::Refuse);
}
Result<std::vector<RawTicker>> read_tickers(const json& data) { return kit::read_list(kTicker, data); }
Result<std::vector<RawDepth>> read_depths(const json& data) { return kit::read_list(kDepth, data); }
Result<RawOrder> read_raw_order(const json& item) { return kOrder.read(item); }
Result<std::vector<RawOrder>> read_raw_orders(const json& data) { return kit::read_list(kOrder, data); }
Result<std::vector<PlaceResult>> read_place_results(const json& data) { return kit::read_list(kPlaceResult, data); }
Result<std::vector<AlgoResult>> read_algo_results(const json& data) { return kit::read_list(kAlgoResult, data); }
Result<RawBalance> read_raw_balance(const json& item) { return kBalance.read(item); }
Result<std::vector<RawBalance>> read_raw_balances(const json& data) { return kit::read_list(kBalance, data); }
Result<std::vector<RawOkxPosition>> read_positions(const json& data) { return kit::read_list(kPosition, data); }

Result<Side> parse_side(std::string_view text) {
    if (text == "buy") return Side::Buy;
    if (text == "sell") return Side::Sell;
    return ExchangeError::deserialization("unknown side " + quoted(text));
}

Symbol symbol_of_inst_id(std::string_view inst_id) {
    const std::size_t dash = inst_id.find('-');
    if (dash != std::string_view::npos && dash > 0) {
        const std::string_view rest = inst_id.substr(dash + 1);
        const std::string_view quote = rest.substr(0, rest.find('-'));
        if (!quote.empty()) return Symbol(inst_id.substr(0, dash), quote);
    }
    return Symbol(inst_id, "");
}

std::optional<Decimal> parse_positive_decimal(std::string_view text) {
    const Result<Decimal> parsed = kit::parse_decimal(text);
    if (!parsed) return std::nullopt;
    return kit::positive_or_none(parsed.value());
}

namespace {

Result<OrderType> parse_order_type(std::string_view text) {
    if (text == "market") return OrderType::Market;
    if (text == "limit" || text == "post_only" || text == "fok" || text == "ioc") return OrderType::Limit;
    return ExchangeError::deserialization("unknown order type " + quoted(text));
}

Result<OrderStatus> parse_state(std::string_view text) {
    if (text == "live") return OrderStatus::New;
    if (text == "partially_filled") return OrderStatus::PartiallyFilled;
    if (text == "filled") return OrderStatus::Filled;
    if (text == "canceled" || text == "mmp_canceled") return OrderStatus::Canceled;
    return ExchangeError::deserialization("unknown state " + quoted(text));
}

}  // namespace

Result<Order> parse_order(Symbol symbol, const RawOrder& raw) {
    Order o;
    o.id = raw.ordId;
    if (!raw.clOrdId.empty()) o.client_order_id = raw.clOrdId;
    OLV_TRY(o.side, parse_side(raw.side));
    OLV_TRY(o.order_type, parse_order_type(raw.ordType));
    OLV_TRY(o.status, parse_state(raw.state));
    OLV_TRY(o.quantity, kit::parse_quantity(raw.sz, "sz"));
    OLV_TRY(o.filled_quantity, kit::parse_optional_quantity(raw.accFillSz, "accFillSz"));
    o.price = parse_positive_decimal(raw.px);
    o.average_price = parse_positive_decimal(raw.avgPx);
    o.symbol = std::move(symbol);
    return o;
}

Result<std::vector<Balance>> balances_of(const RawBalance& account) {
    std::vector<kit::RawBalance> entries;
    entries.reserve(account.details.size());
    for (const CoinDetail& d : account.details) entries.push_back({d.ccy, d.availBal, d.frozenBal});
    return kit::balance_from_raw(entries, {"availBal", "frozenBal"});
}

}  // namespace olvane::okx
