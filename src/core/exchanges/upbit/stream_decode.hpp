// Decoding of Upbit stream messages into events. Stateless; every failure is
// an error value, never a throw.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace olvane::upbit {

// One message: nothing (a status answer, a type not read), one event, or the
// reason the message was dropped.
Result<std::optional<Event>> decode_message(std::string_view text);
// The same event appended to `out` (nothing appended where there is none or it fails).
Status decode_message_into(std::string_view text, std::vector<Event>& out);

// The two readers behind it. The document reader reads every message; the hot
// reader reads only trade and order-book messages it is sure of, appending
// their event to `out`, and declines (false, nothing appended) everything
// else, which then goes to the document reader.
Result<std::optional<Event>> decode_document(std::string_view text);
bool decode_hot(std::string_view text, std::vector<Event>& out);

}  // namespace olvane::upbit
