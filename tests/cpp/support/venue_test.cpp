#include "support/venue_test.hpp"

#include "core/text.hpp"

namespace olvane::testing {

std::string path_of(const HttpRequest& r) {
    const auto start = r.url.find('/', r.url.find("://") + 3);
    if (start == std::string::npos) return "/";
    const auto q = r.url.find('?');
    return r.url.substr(start, q == std::string::npos ? std::string::npos : q - start);
}

std::string query_of(const HttpRequest& r) {
    const auto q = r.url.find('?');
    return q == std::string::npos ? std::string() : r.url.substr(q + 1);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> decode_params(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const auto eq = pair.find('=');
        out[percent_decode(pair.substr(0, eq))] =
            eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::string header_of(const HttpRequest& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (ascii_lower(n) == ascii_lower(name)) return v;
    }
    return {};
}

OrderRequest limit(Side side, std::string_view qty, std::string_view price, Symbol market) {
    OrderRequest r;
    r.market = std::move(market);
    r.side = side;
    r.type = OrderType::Limit;
    r.quantity = dec(qty);
    r.price = dec(price);
    return r;
}

OrderRequest market(Side side, std::string_view qty, Symbol market_symbol) {
    OrderRequest r;
    r.market = std::move(market_symbol);
    r.side = side;
    r.type = OrderType::Market;
    r.quantity = dec(qty);
    return r;
}

}  // namespace olvane::testing
