#pragma once
// Incremental reader of the text/event-stream format. Bytes may arrive split at any offset,
// including between the CR and LF of one line end or inside a UTF-8 sequence.
#include <functional>
#include <string>
#include <string_view>

namespace tamsa::chat {

struct sse_event {
    std::string event;  // empty means the default "message"
    std::string data;   // data lines joined by '\n'
    std::string id;
};

class sse_parser {
public:
    using handler = std::function<void(sse_event&&)>;

    // `max_event` bounds the data of one event (its data lines together) and so each line.
    explicit sse_parser(handler on_event, std::size_t max_event = 1u << 20)
        : m_on_event(std::move(on_event)), m_max_event(max_event), m_max_line(max_event + k_line_slack) {}

    // Feeds the next bytes. Returns false once a line or an event's data grew beyond the
    // limit; the parser then ignores further input.
    bool feed(std::string_view bytes);

    // End of the stream: an event that was not closed by a blank line is dropped, as the
    // format requires.
    void finish();

    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t k_line_slack = 64;  // room for a field name around capped data

    void on_line(std::string_view line);
    void dispatch();

    handler m_on_event;
    std::size_t m_max_event;
    std::size_t m_max_line;
    std::string m_line;
    sse_event m_pending;
    bool m_has_data = false;
    bool m_after_cr = false;
    bool m_at_start = true;  // a leading byte-order mark is skipped
    bool m_failed = false;
};

}  // namespace tamsa::chat
