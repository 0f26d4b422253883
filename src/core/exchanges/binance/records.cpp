#include "core/exchanges/binance/records.hpp"

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/exchanges/mod.hpp"

namespace olvane::binance {

namespace {

using json = nlohmann::json;

// Thrown only inside the parse callback and caught by binance_parse_json_body.
struct DuplicateKey : std::runtime_error {
    explicit DuplicateKey(const std::string& key) : std::runtime_error("duplicate field `" + key + "`") {}
};

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
std::string reader_text(const char* what) {
    std::string text(what);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// What a value is, in the reader's error texts.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::object: return "map";
        case json::value_t::array: return "sequence";
        default: return "value";
    }
}

ExchangeError invalid_type(const json& v, std::string_view expected) {
    return binance_json_error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// Reads one record written as a JSON object (by key) or as a JSON array (by
// position, in the order of the record's keys).
class Fields {
public:
    Fields(const json& v, const char* record, std::initializer_list<const char*> keys)
        : v_(v), record_(record), keys_(keys) {}

    Status check_shape() const {
        if (v_.is_object()) return {};
        if (v_.is_array()) {
            if (v_.size() > keys_.size()) return short_array();
            return {};
        }
        return invalid_type(v_, std::string("struct ") + record_);
    }

    // nullptr when the key is absent (object) or past the end (array).
    const json* find(std::size_t i) const {
        if (v_.is_object()) {
            auto it = v_.find(keys_[i]);
            return it == v_.end() ? nullptr : &*it;
        }
        return i < v_.size() ? &v_[i] : nullptr;
    }

    ExchangeError missing(std::size_t i) const {
        if (v_.is_array()) return short_array();
        return binance_json_error(std::string("missing field `") + keys_[i] + "`");
    }

    Result<std::string> text(std::size_t i, bool required = true) const {
        const json* f = find(i);
        if (f == nullptr) {
            if (required) return missing(i);
            return std::string();
        }
        if (!f->is_string()) return invalid_type(*f, "a string");
        return f->get<std::string>();
    }

    Result<std::int64_t> signed_int(std::size_t i) const {
        const json* f = find(i);
        if (f == nullptr) return std::int64_t{0};  // every signed field has the default 0
        if (f->is_number_unsigned()) {
            const auto u = f->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return binance_json_error("invalid value: integer `" + f->dump() + "`, expected i64");
            return static_cast<std::int64_t>(u);
        }
        if (f->is_number_integer()) return f->get<std::int64_t>();
        return invalid_type(*f, "i64");
    }

    Result<std::int64_t> required_signed_int(std::size_t i) const {
        if (find(i) == nullptr) return missing(i);
        return signed_int(i);
    }

    Result<std::uint64_t> unsigned_int(std::size_t i) const {
        const json* f = find(i);
        if (f == nullptr) return missing(i);
        if (f->is_number_unsigned()) return f->get<std::uint64_t>();
        if (f->is_number_integer())  // a negative integer
            return binance_json_error("invalid value: integer `" + f->dump() + "`, expected u64");
        return invalid_type(*f, "u64");
    }

    Result<const json*> array(std::size_t i) const {
        const json* f = find(i);
        if (f == nullptr) return missing(i);
        if (!f->is_array()) return invalid_type(*f, "a sequence");
        return f;
    }

private:
    ExchangeError short_array() const {
        return binance_json_error("invalid length " + std::to_string(v_.size()) + ", expected struct " +
                                  record_ + " with " + std::to_string(keys_.size()) +
                                  (keys_.size() == 1 ? " element" : " elements"));
    }

    const json& v_;
    const char* record_;
    std::vector<const char*> keys_;
};

template <class T, class F>
Result<T> read_body(std::string_view body, F&& read_value) {
    OLV_TRY(json value, binance_parse_json_body(body));
    return read_value(value);
}

template <class T, class F>
Result<std::vector<T>> read_list(const json& value, F&& read_element) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        OLV_TRY(T item, read_element(element));
        out.push_back(std::move(item));
    }
    return out;
}

Result<BinanceError> error_value(const json& v) {
    Fields f(v, "BinanceError", {"code", "msg"});
    OLV_CHECK(f.check_shape());
    BinanceError r;
    OLV_TRY(r.code, f.required_signed_int(0));
    OLV_TRY(r.msg, f.text(1));
    return r;
}

Result<RawTicker> ticker_value(const json& v) {
    Fields f(v, "RawTicker", {"lastPrice", "bidPrice", "askPrice", "volume", "closeTime"});
    OLV_CHECK(f.check_shape());
    RawTicker r;
    OLV_TRY(r.lastPrice, f.text(0));
    OLV_TRY(r.bidPrice, f.text(1));
    OLV_TRY(r.askPrice, f.text(2));
    OLV_TRY(r.volume, f.text(3));
    OLV_TRY(r.closeTime, f.signed_int(4));
    return r;
}

Result<RawOrder> order_value(const json& v) {
    Fields f(v, "RawOrder",
             {"symbol", "orderId", "clientOrderId", "side", "type", "status", "origQty", "executedQty",
              "cummulativeQuoteQty", "avgPrice", "price"});
    OLV_CHECK(f.check_shape());
    RawOrder r;
    OLV_TRY(r.symbol, f.text(0, false));
    OLV_TRY(r.orderId, f.unsigned_int(1));
    OLV_TRY(r.clientOrderId, f.text(2, false));
    OLV_TRY(r.side, f.text(3));
    OLV_TRY(r.type, f.text(4));
    OLV_TRY(r.status, f.text(5));
    OLV_TRY(r.origQty, f.text(6));
    OLV_TRY(r.executedQty, f.text(7));
    OLV_TRY(r.cummulativeQuoteQty, f.text(8, false));
    OLV_TRY(r.avgPrice, f.text(9, false));
    OLV_TRY(r.price, f.text(10));
    return r;
}

Result<RawBalance> balance_value(const json& v) {
    Fields f(v, "RawBalance", {"asset", "free", "locked"});
    OLV_CHECK(f.check_shape());
    RawBalance r;
    OLV_TRY(r.asset, f.text(0));
    OLV_TRY(r.free, f.text(1));
    OLV_TRY(r.locked, f.text(2));
    return r;
}

Result<RawAccount> account_value(const json& v) {
    Fields f(v, "RawAccount", {"balances"});
    OLV_CHECK(f.check_shape());
    OLV_TRY(const json* list, f.array(0));
    OLV_TRY(auto balances, read_list<RawBalance>(*list, balance_value));
    return RawAccount{std::move(balances)};
}

Result<RawFuturesTicker> futures_ticker_value(const json& v) {
    Fields f(v, "RawFuturesTicker", {"lastPrice", "volume", "closeTime"});
    OLV_CHECK(f.check_shape());
    RawFuturesTicker r;
    OLV_TRY(r.lastPrice, f.text(0));
    OLV_TRY(r.volume, f.text(1));
    OLV_TRY(r.closeTime, f.signed_int(2));
    return r;
}

Result<RawBookTicker> book_ticker_value(const json& v) {
    Fields f(v, "RawBookTicker", {"bidPrice", "askPrice"});
    OLV_CHECK(f.check_shape());
    RawBookTicker r;
    OLV_TRY(r.bidPrice, f.text(0));
    OLV_TRY(r.askPrice, f.text(1));
    return r;
}

Result<RawFuturesBalance> futures_balance_value(const json& v) {
    Fields f(v, "RawFuturesBalance", {"asset", "balance", "availableBalance"});
    OLV_CHECK(f.check_shape());
    RawFuturesBalance r;
    OLV_TRY(r.asset, f.text(0));
    OLV_TRY(r.balance, f.text(1));
    OLV_TRY(r.availableBalance, f.text(2));
    return r;
}

Result<RawPosition> position_value(const json& v) {
    Fields f(v, "RawPosition",
             {"symbol", "positionAmt", "entryPrice", "markPrice", "unRealizedProfit", "leverage", "marginType"});
    OLV_CHECK(f.check_shape());
    RawPosition r;
    OLV_TRY(r.symbol, f.text(0));
    OLV_TRY(r.positionAmt, f.text(1));
    OLV_TRY(r.entryPrice, f.text(2));
    OLV_TRY(r.markPrice, f.text(3));
    OLV_TRY(r.unRealizedProfit, f.text(4));
    OLV_TRY(r.leverage, f.text(5));
    OLV_TRY(r.marginType, f.text(6));
    return r;
}

// A level is exactly [price text, quantity text].
Result<RawLevel> level_value(const json& v) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (!v.is_array()) return invalid_type(v, expected);
    if (v.size() != 2)
        return binance_json_error("invalid length " + std::to_string(v.size()) + ", expected " +
                                  std::string(expected));
    for (const auto& e : v)
        if (!e.is_string()) return invalid_type(e, "a string");
    return RawLevel{v[0].get<std::string>(), v[1].get<std::string>()};
}

Result<RawDepth> depth_value(const json& v) {
    Fields f(v, "RawDepth", {"lastUpdateId", "bids", "asks", "T"});
    OLV_CHECK(f.check_shape());
    RawDepth r;
    OLV_TRY(r.lastUpdateId, f.unsigned_int(0));
    OLV_TRY(const json* bids, f.array(1));
    OLV_TRY(r.bids, read_list<RawLevel>(*bids, level_value));
    OLV_TRY(const json* asks, f.array(2));
    OLV_TRY(r.asks, read_list<RawLevel>(*asks, level_value));
    OLV_TRY(r.T, f.signed_int(3));
    return r;
}

}  // namespace

ExchangeError binance_json_error(std::string_view text) { return ExchangeError::deserialization(std::string(text)); }

Result<json> binance_parse_json_body(std::string_view body) {
    // One set of seen keys per open object, innermost last.
    std::vector<std::set<std::string>> seen;
    auto callback = [&seen](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: seen.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case json::parse_event_t::key:
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
                    throw DuplicateKey(parsed.get<std::string>());
                break;
            default: break;
        }
        return true;
    };
    try {
        return json::parse(body.begin(), body.end(), callback);
    } catch (const DuplicateKey& e) {
        return binance_json_error(e.what());
    } catch (const json::exception& e) {
        return binance_json_error(reader_text(e.what()));
    } catch (const std::exception& e) {
        return binance_json_error(e.what());
    }
}

Result<std::vector<json>> binance_parse_batch_reply(std::string_view body) {
    OLV_TRY(json value, binance_parse_json_body(body));
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<json> out;
    out.reserve(value.size());
    for (auto& element : value) out.push_back(std::move(element));
    return out;
}

Result<BinanceError> read_binance_error(std::string_view body) { return read_body<BinanceError>(body, error_value); }
Result<RawTicker> read_raw_ticker(std::string_view body) { return read_body<RawTicker>(body, ticker_value); }
Result<RawOrder> read_raw_order(std::string_view body) { return read_body<RawOrder>(body, order_value); }
Result<RawOrder> read_raw_order_value(const json& value) { return order_value(value); }
Result<std::vector<RawOrder>> read_raw_orders(std::string_view body) {
    OLV_TRY(json value, binance_parse_json_body(body));
    return read_list<RawOrder>(value, order_value);
}
Result<RawAccount> read_raw_account(std::string_view body) { return read_body<RawAccount>(body, account_value); }
Result<RawFuturesTicker> read_raw_futures_ticker(std::string_view body) {
    return read_body<RawFuturesTicker>(body, futures_ticker_value);
}
Result<RawBookTicker> read_raw_book_ticker(std::string_view body) {
    return read_body<RawBookTicker>(body, book_ticker_value);
}
Result<std::vector<RawFuturesBalance>> read_raw_futures_balances(std::string_view body) {
    OLV_TRY(json value, binance_parse_json_body(body));
    return read_list<RawFuturesBalance>(value, futures_balance_value);
}
Result<std::vector<RawPosition>> read_raw_positions(std::string_view body) {
    OLV_TRY(json value, binance_parse_json_body(body));
    return read_list<RawPosition>(value, position_value);
}
Result<RawDepth> read_raw_depth(std::string_view body) { return read_body<RawDepth>(body, depth_value); }

Result<OrderStatus> binance_order_status(std::string_view text) {
    if (text == "NEW") return OrderStatus::New;
    if (text == "PARTIALLY_FILLED") return OrderStatus::PartiallyFilled;
    if (text == "FILLED") return OrderStatus::Filled;
    if (text == "CANCELED" || text == "PENDING_CANCEL") return OrderStatus::Canceled;
    if (text == "REJECTED") return OrderStatus::Rejected;
    if (text == "EXPIRED" || text == "EXPIRED_IN_MATCH") return OrderStatus::Expired;
    return ExchangeError::deserialization("unknown status " + std::string(text));
}

Result<OrderType> binance_order_type_from_text(std::string_view text) {
    if (text == "MARKET") return OrderType::Market;
    if (text == "LIMIT" || text == "LIMIT_MAKER") return OrderType::Limit;
    if (text == "STOP_LOSS" || text == "TAKE_PROFIT") return OrderType::StopMarket;
    if (text == "STOP_LOSS_LIMIT" || text == "TAKE_PROFIT_LIMIT") return OrderType::StopLimit;
    return ExchangeError::deserialization("unknown order type " + std::string(text));
}

Result<Order> binance_order_from_raw(const Symbol& symbol, const RawOrder& raw) {
    OLV_TRY(Decimal filled, parse_decimal(raw.executedQty));
    // A missing or unreadable avgPrice counts as none given.
    const Result<Decimal> avg_parsed = parse_decimal(raw.avgPrice);
    const Decimal avg = avg_parsed ? avg_parsed.value() : Decimal();

    std::optional<Decimal> average;
    if (avg.is_positive()) {
        average = avg;
    } else if (filled.is_positive() && !raw.cummulativeQuoteQty.empty()) {
        OLV_TRY(Decimal quote, parse_decimal(raw.cummulativeQuoteQty));
        const auto quotient = quote.checked_div(filled);
        if (!quotient)
            return ExchangeError::deserialization("average price of " + raw.cummulativeQuoteQty + " / " +
                                                  raw.executedQty + " is out of range");
        average = *quotient;
    }

    OLV_TRY(Decimal price, parse_decimal(raw.price));

    Order order;
    order.id = std::to_string(raw.orderId);
    if (!raw.clientOrderId.empty()) order.client_order_id = raw.clientOrderId;
    if (raw.side == "BUY") {
        order.side = Side::Buy;
    } else if (raw.side == "SELL") {
        order.side = Side::Sell;
    } else {
        return ExchangeError::deserialization("unknown side " + raw.side);
    }
    OLV_TRY(order.order_type, binance_order_type_from_text(raw.type));
    OLV_TRY(order.status, binance_order_status(raw.status));
    OLV_TRY(order.quantity, parse_decimal(raw.origQty));
    order.symbol = symbol;
    order.filled_quantity = filled;
    if (price.is_positive()) order.price = price;
    order.average_price = average;
    return order;
}

Result<Order> binance_order_reply(std::string_view body, const Symbol& symbol) {
    OLV_TRY(RawOrder raw, read_raw_order(body));
    return binance_order_from_raw(symbol, raw);
}

Symbol binance_split_symbol(std::string_view id) {
    static constexpr std::string_view kQuotes[] = {"FDUSD", "USDT", "USDC", "TUSD", "BUSD", "DAI",
                                                   "EUR",   "TRY",  "BTC",  "ETH",  "BNB",  "USD"};
    for (std::string_view quote : kQuotes) {
        if (id.size() > quote.size() && id.substr(id.size() - quote.size()) == quote)
            return Symbol(id.substr(0, id.size() - quote.size()), quote);
    }
    return Symbol(id, "");
}

}  // namespace olvane::binance
