#include "chat/sse_parser.hpp"

namespace tamsa::chat {

namespace {
constexpr std::string_view k_bom = "\xEF\xBB\xBF";
}

bool sse_parser::feed(std::string_view bytes) {
    if (m_failed) return false;
    for (char c : bytes) {
        if (m_at_start) {
            // Hold bytes while they could still be the start of a byte-order mark.
            m_line.push_back(c);
            if (k_bom.substr(0, m_line.size()) == m_line) {
                if (m_line.size() == k_bom.size()) {
                    m_line.clear();
                    m_at_start = false;
                }
                continue;
            }
            m_at_start = false;
            std::string held = std::move(m_line);
            m_line.clear();
            if (!feed(held)) return false;
            continue;
        }
        if (c == '\n' && m_after_cr) {  // second half of a CRLF split anywhere
            m_after_cr = false;
            continue;
        }
        m_after_cr = false;
        if (c == '\r' || c == '\n') {
            m_after_cr = c == '\r';
            on_line(m_line);
            m_line.clear();
            if (m_failed) return false;
            continue;
        }
        if (m_line.size() >= m_max_line) {
            m_failed = true;
            m_line.clear();
            return false;
        }
        m_line.push_back(c);
    }
    return true;
}

void sse_parser::finish() {
    m_line.clear();
    m_pending = {};
    m_has_data = false;
}

void sse_parser::on_line(std::string_view line) {
    if (line.empty()) {
        dispatch();
        return;
    }
    if (line.front() == ':') return;  // comment, often a keep-alive
    std::string_view field = line;
    std::string_view value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        // Each line is bounded, their sum is not: an upstream that never ends an event
        // would otherwise grow it without limit.
        if (m_pending.data.size() + (m_has_data ? 1 : 0) + value.size() > m_max_event) {
            m_failed = true;
            m_pending = {};
            return;
        }
        if (m_has_data) m_pending.data.push_back('\n');
        m_pending.data.append(value);
        m_has_data = true;
    } else if (field == "event") {
        m_pending.event.assign(value);
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) m_pending.id.assign(value);
    }
    // "retry" and unknown fields mean nothing to a relay.
}

void sse_parser::dispatch() {
    if (!m_has_data) {
        m_pending.event.clear();
        return;
    }
    sse_event ev = std::move(m_pending);
    m_pending = {};
    m_pending.id = ev.id;  // the last event id persists across events
    m_has_data = false;
    m_on_event(std::move(ev));
}

}  // namespace tamsa::chat
