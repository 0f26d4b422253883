// A run of HTTP replies written as one text: the input of the REST fuzz
// targets, and what a recording test run writes for them as seeds.
//
// Replies are separated by the byte 0x1E (never part of a JSON text). Each
// reply may begin with its HTTP status as three digits and a space; one that
// does not is a 200 reply whose body is the whole piece:
//   429 {"code":-1003}<1E>{"symbol":"BTCUSDT"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport.hpp"

namespace olvane::testing {

inline constexpr char kReplySeparator = '\x1e';

inline HttpResponse reply_of_text(std::string_view piece) {
    const auto digit = [&](std::size_t i) { return piece[i] >= '0' && piece[i] <= '9'; };
    if (piece.size() >= 4 && digit(0) && digit(1) && digit(2) && piece[3] == ' ') {
        const auto status = static_cast<std::uint16_t>((piece[0] - '0') * 100 + (piece[1] - '0') * 10 + (piece[2] - '0'));
        return HttpResponse{status, {}, std::string(piece.substr(4))};
    }
    return HttpResponse{200, {}, std::string(piece)};
}

inline std::vector<HttpResponse> split_replies(std::string_view text) {
    std::vector<HttpResponse> out;
    while (true) {
        const std::size_t end = text.find(kReplySeparator);
        out.push_back(reply_of_text(text.substr(0, end)));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

// Every reply with its status written out; headers are not kept.
inline std::string join_replies(const std::vector<HttpResponse>& replies) {
    std::string out;
    for (const HttpResponse& r : replies) {
        if (!out.empty()) out += kReplySeparator;
        const unsigned status = r.status % 1000;
        out += static_cast<char>('0' + status / 100);
        out += static_cast<char>('0' + status / 10 % 10);
        out += static_cast<char>('0' + status % 10);
        out += ' ';
        out += r.body;
    }
    return out;
}

}  // namespace olvane::testing
