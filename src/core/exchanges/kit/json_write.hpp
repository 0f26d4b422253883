// Writing request and message texts with the JSON writer, so that no caller
// text can end a string, add a member or break the message.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace olvane::kit {

// The compact text of `value`: nlohmann::json writes object keys in ascending
// byte order, nlohmann::ordered_json in insertion order. None when a text in
// it is not valid UTF-8 (the caller refuses with its own sentence).
std::optional<std::string> write_json(const nlohmann::json& value);
std::optional<std::string> write_json(const nlohmann::ordered_json& value);

}  // namespace olvane::kit
