/*
 * Serialises both JSON value types through one template, which catches the library's exceptions so
 * that a failed dump reaches the caller as an empty optional.
 */
#include "core/exchanges/kit/json_write.hpp"

namespace olvane::kit {

namespace {

template <class J>
std::optional<std::string> dump(const J& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> write_json(const nlohmann::json& value) { return dump(value); }
std::optional<std::string> write_json(const nlohmann::ordered_json& value) { return dump(value); }

}  // namespace olvane::kit
