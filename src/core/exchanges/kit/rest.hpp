// REST requests of a venue client: parameter lists, their encoding into query
// and form texts, and the parts of one request as the venue's signing step
// sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "core/transport.hpp"

namespace olvane::kit {

// Request parameters as (name, value) pairs, values not yet encoded. Names are
// the venue's constants; values may come from the caller.
using ParamList = std::vector<std::pair<std::string, std::string>>;

// RFC 3986: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX (upper-case
// hex). Every caller text that enters a path or a query goes through it, so
// that a value cannot add a parameter or a path segment of its own.
std::string percent_encode(std::string_view text);
// The same with lower-case hex digits, as some servers write it back.
std::string percent_encode_lower(std::string_view text);

// The refusal of an order id that is empty, "." or "..": none names an order,
// and in a path each names the collection above it (where a DELETE cancels
// every open order) or its parent once the path is resolved.
inline constexpr const char* kOrderIdRefusal = "order id must not be empty, \".\" or \"..\"";
inline constexpr const char* kClientIdRefusal = "client order id must not be empty, \".\" or \"..\"";

// Whether `text`, standing as a whole path segment, would name no segment of
// its own: "", "." or "..".
bool names_no_segment(std::string_view text) noexcept;
// InvalidOrder kOrderIdRefusal for such an id; nothing for any other.
Status check_order_id(std::string_view id);
// A caller text that stands as one whole segment of a request path,
// percent-encoded; InvalidOrder `refusal` (a fixed sentence) for "", "." or
// "..", before anything is sent. Every caller text a venue puts into a path
// goes through it.
Result<std::string> path_segment(std::string_view text, const char* refusal = kOrderIdRefusal);

// "name=value&..." with every value percent-encoded.
std::string encode_query(const ParamList& params);
// "name=value&..." exactly as given (for texts a venue signs unencoded).
std::string join_params(const ParamList& params);

// Who a request is sent as.
enum class Auth : std::uint8_t {
    Public,   // no credentials, nothing signed
    Signed,   // the venue's signature
    KeyOnly,  // the API key header alone (a venue's token and stream-key calls)
};

// One REST call as an operation asks for it.
struct RestRequest {
    HttpMethod method = HttpMethod::Get;
    std::string path;   // absolute; caller texts in it already percent-encoded
    std::string query;  // encoded, without "?"; may be empty
    std::string body;   // empty: no body
    Auth auth = Auth::Public;
};

// What the signing step may change before the request is built: the query
// (a venue that signs inside it), the body and the headers.
struct RequestParts {
    HttpMethod method;
    std::string path;
    std::string query;
    std::string body;
    HeaderList headers;
    Auth auth;
};

// base + path, "?" and the query when there is one; headers and body as given
// (no body when empty).
HttpRequest build_request(std::string_view base_url, RequestParts parts);
// What several venues sign: timestamp, method, path, "?" and the query when
// there is one, then the body, each exactly as it goes out.
std::string timestamp_method_path_body(std::string_view timestamp, const RequestParts& parts);

}  // namespace olvane::kit
