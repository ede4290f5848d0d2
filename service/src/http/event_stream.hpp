#pragma once
// Server-sent events as a handler writes them. Events are buffered by send_event() and go out
// on flush(); the first flush sends the response head. Until then a handler may still reject().
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"

namespace tamsa::http {

class event_stream {
public:
    virtual ~event_stream() = default;

    void send_event(std::string_view data);
    void send_event(std::string_view name, std::string_view data);
    void send_comment(std::string_view text);

    // Writes what was buffered. Returns false once the client has gone away or the service
    // is stopping; the handler should then end.
    virtual boost::asio::awaitable<bool> flush() = 0;
    virtual bool closed() const = 0;
    // `f` runs on the loop as soon as the connection notices that the client has gone, so a
    // handler waiting on something else can stop it; an empty `f` forgets it. A stream that
    // cannot notice never calls it; closed() stays the answer for those.
    virtual void on_client_gone(std::function<void()> f) { (void)f; }

    // Before the first flush: answer with an ordinary response instead of a stream.
    void reject(response r);
    void set_header(std::string name, std::string value);

    bool started() const { return m_started; }
    const std::optional<response>& rejection() const { return m_rejection; }
    const header_map& headers() const { return m_headers; }

protected:
    std::string take_pending() { return std::exchange(m_pending, {}); }
    bool m_started = false;

private:
    std::string m_pending;
    header_map m_headers;
    std::optional<response> m_rejection;
};

// One event as wire text: an optional name, then each line of data as its own "data:" line.
std::string event_frame(std::string_view name, std::string_view data);

// One event as parsed back from the wire text; for tests and in-process clients.
struct sse_event {
    std::string name;  // empty for unnamed ("message") events
    std::string data;
};
std::vector<sse_event> parse_events(std::string_view wire);

// Collects events in memory: what tests and in-process callers drive a stream handler with.
class memory_event_stream final : public event_stream {
public:
    boost::asio::awaitable<bool> flush() override;
    bool closed() const override { return m_closed; }
    void on_client_gone(std::function<void()> f) override { m_on_gone = std::move(f); }
    // The client goes away now.
    void close() {
        m_closed = true;
        if (auto f = std::exchange(m_on_gone, {})) f();
    }
    // Client goes away after this many flushes (0: never).
    void close_after_flushes(int n) { m_close_after = n; }
    // Called after each flush with everything written so far: what the client has seen.
    void on_flush(std::function<void(const std::string& wire)> f) { m_on_flush = std::move(f); }

    const std::string& wire() const { return m_wire; }
    std::vector<sse_event> events() const { return parse_events(m_wire); }

private:
    std::string m_wire;
    bool m_closed = false;
    int m_close_after = 0;
    int m_flushes = 0;
    std::function<void(const std::string&)> m_on_flush;
    std::function<void()> m_on_gone;
};

}  // namespace tamsa::http
