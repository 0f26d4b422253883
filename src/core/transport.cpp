/*
 * Gives HTTP methods their text forms, builds header lists and supplies the default draining of a
 * connection, which rests on try_recv alone, so a connection that implements only that can be
 * drained too.
 */
#include "core/transport.hpp"

namespace olvane {

std::string_view method_text(HttpMethod m) noexcept {
    switch (m) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "GET";
}

std::string_view method_variant_name(HttpMethod m) noexcept {
    switch (m) {
        case HttpMethod::Get: return "Get";
        case HttpMethod::Post: return "Post";
        case HttpMethod::Put: return "Put";
        case HttpMethod::Patch: return "Patch";
        case HttpMethod::Delete: return "Delete";
    }
    return "Get";
}

HttpRequest HttpRequest::header(std::string_view name, std::string_view value) && {
    add_header(name, value);
    // Moved into a new object, so the result outlives the temporary it was chained on.
    return std::move(*this);
}

HttpRequest& HttpRequest::add_header(std::string_view name, std::string_view value) & {
    // Appended, never merged: some venues need a header repeated, and the
    // order of the list is the order on the wire.
    headers.emplace_back(std::string(name), std::string(value));
    return *this;
}

std::size_t WsConnection::drain_texts(const std::function<void(std::string_view)>& take) {
    std::size_t handed = 0;
    for (;;) {
        Result<std::optional<std::string>> item = try_recv();
        // Tests for a present value, not for content: an empty text is still handed on and
        // counted. Two texts followed by an error return 2.
        if (!item || !item.value()) return handed;
        ++handed;
        take(*item.value());
    }
}

}  // namespace olvane
