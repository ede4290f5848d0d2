/*
 * Turns a relay message into the two halves of an event-stream frame: an event name for errors and
 * closes only, and data that is the done marker, the message's own text, a search list wrapped as
 * {"Search": ...}, or an OpenAI-style completion chunk naming the model. to_frame joins the two
 * halves through the stream's frame writer.
 */
#include "chat/relay_message.hpp"

#include "http/event_stream.hpp"
#include "util/json_text.hpp"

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
            return util::json_text({{"Search", m.references}});
        case relay_message::kind::piece: break;
    }
    // An empty piece still gives a chunk whose delta is {} rather than null, because empty fields
    // are left out.
    nlohmann::json delta = nlohmann::json::object();
    if (!m.content.empty()) delta["content"] = m.content;
    if (!m.reasoning.empty()) delta["reasoning_content"] = m.reasoning;
    nlohmann::json body = {
        {"object", "chat.completion.chunk"},
        {"model", model},
        {"choices", nlohmann::json::array({{{"index", 0}, {"delta", std::move(delta)}}})},
    };
    if (m.references.is_array()) body["references"] = m.references;
    // JSON text escapes control characters, so it is a single line.
    return util::json_text(body);
}

std::string to_frame(const relay_message& m, std::string_view model) {
    return http::event_frame(frame_event(m), frame_data(m, model));
}

}  // namespace tamsa::chat
