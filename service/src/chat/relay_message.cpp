#include "chat/relay_message.hpp"

#include "http/event_stream.hpp"

namespace tamsa::chat {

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
    return http::event_frame(frame_event(m), frame_data(m, model));
}

}  // namespace tamsa::chat
