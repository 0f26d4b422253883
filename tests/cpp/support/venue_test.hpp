// What every venue's client tests share: reading back the requests a client
// sent, and the orders and markets the tests use.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/records.hpp"
#include "core/traits.hpp"
#include "core/transport.hpp"

namespace olvane::testing {

// The URL without its scheme and host, and without its query.
std::string path_of(const HttpRequest& r);
// The query of the URL, as sent ("" when there is none).
std::string query_of(const HttpRequest& r);
// "%41" -> "A"; "+" stays "+"; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);
// name -> decoded value of a query or form text (the last of a repeated name).
std::map<std::string, std::string> decode_params(std::string_view text);
// The value of the first header `name` (compared without regard to case), or "".
std::string header_of(const HttpRequest& r, std::string_view name);

// A text no error may show, and what it is ("api key", "header OK-ACCESS-SIGN").
struct SensitiveText {
    std::string what;
    std::string text;
};
// Every text of the credentials, each line of a private key's body too.
std::vector<SensitiveText> credential_texts(const Credentials& credentials);
// Every value `form` ("name=value&...") carries under a name that signs or
// authenticates, both as written and decoded; `where` names the place.
void add_param_secrets(std::vector<SensitiveText>& out, std::string_view form, std::string_view where);
// The same for a request: its query, its form body and its headers (a
// bearer token on its own as well).
void add_request_secrets(std::vector<SensitiveText>& out, const HttpRequest& request);

// `error` as a venue's error table reads it from the venue's `code`: a kind
// that shows the venue's words keeps the code, unshown.
inline ExchangeError from_code(const ExchangeError& error, std::string code) {
    return error.with_texts(error.text(), std::move(code));
}

inline Symbol btc_usdt() { return Symbol("BTC", "USDT"); }
inline Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

OrderRequest limit(Side side, std::string_view qty, std::string_view price, Symbol market = btc_usdt());
OrderRequest market(Side side, std::string_view qty, Symbol market = btc_usdt());
// Take-profit at `price`, stop trigger at `stop`.
OcoRequest oco(Side side, std::string_view qty, std::string_view price, std::string_view stop,
               Symbol market = btc_usdt());

}  // namespace olvane::testing
