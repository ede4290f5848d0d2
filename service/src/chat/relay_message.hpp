#pragma once
// What the relay sends to the page: pieces of an answer, its end, or a failure. Every message
// is written afresh from these fields; bytes from the upstream are never passed on as they are.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tamsa::chat {

// The model whose thoughts the page hides itself: its answer text keeps its <think> tags.
inline constexpr std::string_view k_self_filtering_model = "claude-3-7-sonnet-thinking";

struct relay_message {
    enum class kind { piece, search_list, done, error, close };

    kind type = kind::piece;
    std::string content;         // answer text of a piece
    std::string reasoning;       // reasoning text of a piece
    nlohmann::json references;   // null, or an array of web sources (the list itself for search_list)
    std::string detail;          // error code ("400", "429", ...) or the close text

    static relay_message piece(std::string content, std::string reasoning = {}) {
        return {kind::piece, std::move(content), std::move(reasoning), nullptr, {}};
    }
    static relay_message search_list(nlohmann::json list) {
        return {kind::search_list, {}, {}, std::move(list), {}};
    }
    static relay_message done() { return {kind::done, {}, {}, nullptr, {}}; }
    static relay_message error(std::string code) { return {kind::error, {}, {}, nullptr, std::move(code)}; }
    static relay_message close(std::string text) { return {kind::close, {}, {}, nullptr, std::move(text)}; }

    bool final() const { return type != kind::piece && type != kind::search_list; }
};

// The event name ("" for a plain message) and the data of a message's frame.
std::string_view frame_event(const relay_message& m);
std::string frame_data(const relay_message& m, std::string_view model);

// One event-stream frame. `model` names the writer of a piece.
std::string to_frame(const relay_message& m, std::string_view model);

}  // namespace tamsa::chat
