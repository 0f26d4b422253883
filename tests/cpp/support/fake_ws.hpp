// A scripted WebSocket connector for venue tests: each connection is a line
// whose inbound frames the test queues, whose outbound texts it reads back,
// and which the test can end (peer close, error) whenever it likes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/transport.hpp"

namespace olvane::testing {

// One connection as both ends see it.
struct WsLine {
    std::string url;
    std::deque<WsInbound> inbound;
    std::vector<std::string> sent;
    bool ended = false;             // the handle met the end (Closed, Error, or the peer gone)
    bool closed_by_client = false;  // close() was called
    bool peer_gone = false;         // no more frames: once the queue is empty the line ends
    bool refuse_sends = false;      // send_text answers "not connected"
    // Called with every text sent; may queue a reply on the line.
    std::function<void(WsLine&, const std::string&)> on_send;
    // What the client asked of the connection when it opened it.
    WsOptions options;

    // A frame from the peer. As the real connection's thread does, the
    // options' answer to it (a venue ping's reply) is sent on arrival.
    WsLine& text(std::string frame) {
        if (options.reply_to && !ended && !peer_gone) {
            if (std::optional<std::string> answer = options.reply_to(frame)) sent.push_back(std::move(*answer));
        }
        inbound.push_back(WsInbound{WsInbound::Kind::Text, std::move(frame), std::nullopt});
        return *this;
    }
    WsLine& close_frame() {
        inbound.push_back(WsInbound{WsInbound::Kind::Closed, {}, std::nullopt});
        return *this;
    }
    WsLine& error(ExchangeError e) {
        inbound.push_back(WsInbound{WsInbound::Kind::Error, {}, std::move(e)});
        return *this;
    }
    // The peer goes away now: the handle sees the end at its next try_recv
    // after the frames still queued.
    void drop() { peer_gone = true; }
};

class FakeWsConnection final : public WsConnection {
public:
    explicit FakeWsConnection(std::shared_ptr<WsLine> line) : line_(std::move(line)) {}

    Status send_text(std::string text) override {
        if (line_->ended || line_->refuse_sends || line_->peer_gone) return ExchangeError::not_connected();
        line_->sent.push_back(text);
        if (line_->on_send) line_->on_send(*line_, line_->sent.back());
        return {};
    }
    Result<std::optional<std::string>> try_recv() override {
        if (line_->inbound.empty()) {
            if (line_->peer_gone) line_->ended = true;
            return std::optional<std::string>();
        }
        WsInbound item = std::move(line_->inbound.front());
        line_->inbound.pop_front();
        switch (item.kind) {
            case WsInbound::Kind::Text: return std::optional<std::string>(std::move(item.text));
            case WsInbound::Kind::Closed: line_->ended = true; return std::optional<std::string>();
            case WsInbound::Kind::Error: line_->ended = true; return std::move(*item.error);
        }
        return std::optional<std::string>();
    }
    bool is_open() const override { return !line_->ended && !line_->closed_by_client; }
    void close() override { line_->closed_by_client = true; }

private:
    std::shared_ptr<WsLine> line_;
};

// What the connector was asked for, shared with the test.
struct WsHub {
    std::vector<std::shared_ptr<WsLine>> lines;  // one per successful connect, in order
    std::vector<std::string> urls;               // every connect, failed ones included
    std::deque<ExchangeError> connect_failures;  // consumed one per connect
    // Applied to every new line before it is handed out.
    std::function<void(WsLine&)> on_connect;

    WsLine& line(std::size_t i = 0) { return *lines.at(i); }
    WsLine& last() { return *lines.back(); }
};

class FakeWsConnector final : public WsConnector {
public:
    explicit FakeWsConnector(std::shared_ptr<WsHub> hub) : hub_(std::move(hub)) {}

    using WsConnector::connect;
    Result<std::unique_ptr<WsConnection>> connect(const std::string& url, const WsOptions& options) override {
        hub_->urls.push_back(url);
        if (!hub_->connect_failures.empty()) {
            ExchangeError e = std::move(hub_->connect_failures.front());
            hub_->connect_failures.pop_front();
            return e;
        }
        auto line = std::make_shared<WsLine>();
        line->url = url;
        line->options = options;
        if (hub_->on_connect) hub_->on_connect(*line);
        hub_->lines.push_back(line);
        return std::unique_ptr<WsConnection>(std::make_unique<FakeWsConnection>(line));
    }

private:
    std::shared_ptr<WsHub> hub_;
};

}  // namespace olvane::testing
