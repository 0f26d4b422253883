/*
 * Turns parameter lists and caller texts into URL text, then puts a request together from its
 * parts. The text to sign and the URL are built from the same RequestParts with the same rule for
 * the question mark, so the two agree as long as the parts do not change in between.
 */
#include "core/exchanges/kit/rest.hpp"

namespace olvane::kit {

namespace {

std::string percent_form(std::string_view text, const char* hex) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A negative char would give a negative index into hex. Byte 0xE9 becomes %E9: 0xE9 >> 4
        // is 14 and 0xE9 & 15 is 9.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return percent_form(text, "0123456789ABCDEF"); }

std::string percent_encode_lower(std::string_view text) { return percent_form(text, "0123456789abcdef"); }

bool names_no_segment(std::string_view text) noexcept { return text.empty() || text == "." || text == ".."; }

Status check_order_id(std::string_view id) {
    if (names_no_segment(id)) return ExchangeError::invalid_order(kOrderIdRefusal);
    return {};
}

Result<std::string> path_segment(std::string_view text, const char* refusal) {
    // Encoding alone would not do, because dots are unreserved and come out of percent_encode
    // unchanged.
    if (names_no_segment(text)) return ExchangeError::invalid_order(refusal);
    return percent_encode(text);
}

namespace {

template <class Value>
std::string join(const ParamList& params, Value value) {
    std::string out;
    for (const auto& [name, v] : params) {
        // out is empty only before the first pair, since each pair adds at least its equals sign.
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value(v);
    }
    return out;
}

}  // namespace

std::string encode_query(const ParamList& params) {
    return join(params, [](const std::string& v) { return percent_encode(v); });
}

std::string join_params(const ParamList& params) {
    // The explicit return type hands back a reference; without it the lambda would copy each
    // value.
    return join(params, [](const std::string& v) -> const std::string& { return v; });
}

std::string timestamp_method_path_body(std::string_view timestamp, const RequestParts& parts) {
    std::string out(timestamp);
    out += method_text(parts.method);
    out += parts.path;
    if (!parts.query.empty()) {
        out += '?';
        out += parts.query;
    }
    out += parts.body;
    return out;
}

HttpRequest build_request(std::string_view base_url, RequestParts parts) {
    HttpRequest request;
    request.method = parts.method;
    request.url.reserve(base_url.size() + parts.path.size() + parts.query.size() + 1);
    request.url += base_url;
    request.url += parts.path;
    if (!parts.query.empty()) {
        request.url += '?';
        request.url += parts.query;
    }
    request.headers = std::move(parts.headers);
    if (!parts.body.empty()) request.body = std::move(parts.body);
    return request;
}

}  // namespace olvane::kit
