#include "chat/relay_message.hpp"

namespace tamsa::chat {

namespace {

void append_data_lines(std::string& out, std::string_view data) {
    // CR, LF and CRLF all end a line on the reading side, so each becomes its own data line.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n' || data[i] == '\r') {
            out += "data: ";
            out.append(data.substr(start, i - start));
            out += '\n';
            if (i + 1 < data.size() && data[i] == '\r' && data[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
}

}  // namespace

std::string event_frame(std::string_view event, std::string_view data) {
    std::string out;
    if (!event.empty()) {
        out += "event: ";
        out += event;
        out += '\n';
    }
    append_data_lines(out, data);
    out += '\n';
    return out;
}

std::string json_frame(const nlohmann::json& data) {
    // dump() escapes control characters, so the JSON text is a single line.
    return event_frame({}, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string_view frame_event(const relay_message& m) {
    switch (m.type) {
        case relay_message::kind::error: return "error";
        case relay_message::kind::close: return "close";
        default: return {};
    }
}

std::string frame_data(const relay_message& m, std::string_view model) {
    switch (m.type) {
        case relay_message::kind::done: return "[DONE]";
        case relay_message::kind::error:
        case relay_message::kind::close: return m.detail;
        case relay_message::kind::search_list:
            return nlohmann::json({{"Search", m.references}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case relay_message::kind::piece: break;
    }
    nlohmann::json delta = nlohmann::json::object();
    if (!m.content.empty()) delta["content"] = m.content;
    if (!m.reasoning.empty()) delta["reasoning_content"] = m.reasoning;
    nlohmann::json body = {
        {"object", "chat.completion.chunk"},
        {"model", model},
        {"choices", nlohmann::json::array({{{"index", 0}, {"delta", std::move(delta)}}})},
    };
    if (m.references.is_array()) body["references"] = m.references;
    // dump() escapes control characters, so the JSON text is a single line.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_frame(const relay_message& m, std::string_view model) {
    return event_frame(frame_event(m), frame_data(m, model));
}

}  // namespace tamsa::chat
