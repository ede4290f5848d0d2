/*
 * Turns events into server-sent-event wire text and parses that text back. event_stream buffers
 * framed events in a pending string until a subclass's flush collects them through take_pending.
 * reject and set_header shape the response head and only matter before the first flush.
 * memory_event_stream accumulates everything flushed into one wire string and reads it back with
 * parse_events. Its switches let a test simulate a client leaving.
 */
#include "http/event_stream.hpp"

namespace tamsa::http {

namespace {

// Each line of the payload becomes its own "data:" line; CR and CRLF count as line ends.
void append_data_lines(std::string& out, std::string_view data) {
    std::size_t start = 0;
    // The loop runs to i == size so the last line is always written. Empty data gives one "data: "
    // line, and "a\n" gives "data: a" followed by an empty data line.
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n' || data[i] == '\r') {
            out += "data: ";
            out.append(data.substr(start, i - start));
            out += '\n';
            // A CR directly followed by LF counts as one line end, so "a\r\nb" gives two data
            // lines, not three.
            if (i < data.size() && data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
}

// Replacing line breaks with spaces keeps an event name or comment from ending its line early and
// starting another field.
std::string one_line(std::string_view s) {
    std::string out;
    for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

}  // namespace

std::string event_frame(std::string_view name, std::string_view data) {
    std::string out;
    if (!name.empty()) out += "event: " + one_line(name) + "\n";
    append_data_lines(out, data);
    // The blank line ends the event for the receiver.
    out += '\n';
    return out;
}

void event_stream::send_event(std::string_view data) { m_pending += event_frame({}, data); }

void event_stream::send_event(std::string_view name, std::string_view data) { m_pending += event_frame(name, data); }

void event_stream::send_comment(std::string_view text) { m_pending += ": " + one_line(text) + "\n\n"; }

// After the first flush the response head has already been sent, so a later rejection is ignored.
void event_stream::reject(response r) {
    if (!m_started) m_rejection = std::move(r);
}

void event_stream::set_header(std::string name, std::string value) {
    m_headers.insert_or_assign(std::move(name), std::move(value));
}

std::vector<sse_event> parse_events(std::string_view wire) {
    std::vector<sse_event> out;
    sse_event current;
    bool has_data = false;
    std::size_t pos = 0;
    while (pos < wire.size()) {
        auto nl = wire.find('\n', pos);
        std::string_view line = wire.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? wire.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            // A blank line dispatches the event only if it had a data line. An event with only a
            // name is dropped, and so is a last event with no blank line after it.
            if (has_data) out.push_back(std::move(current));
            current = {};
            has_data = false;
            continue;
        }
        if (line.front() == ':') continue;
        auto colon = line.find(':');
        std::string_view field = line.substr(0, colon);
        // A line without a colon is a field name with an empty value.
        std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (field == "event") {
            current.name = std::string{value};
        } else if (field == "data") {
            // Several data lines are joined with \n, undoing the split made by append_data_lines.
            if (has_data) current.data += '\n';
            current.data.append(value);
            has_data = true;
        }
    }
    return out;
}

boost::asio::awaitable<bool> memory_event_stream::flush() {
    if (m_closed) co_return false;
    m_started = true;
    m_wire += take_pending();
    if (m_on_flush) m_on_flush(m_wire);
    // With close_after_flushes(2), the second flush still writes its events, but then marks the
    // stream closed and returns false.
    if (m_close_after > 0 && ++m_flushes >= m_close_after) m_closed = true;
    co_return !m_closed;
}

}  // namespace tamsa::http
