#pragma once
// Turns the events of an OpenAI-compatible completion stream into relay messages.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "chat/relay_message.hpp"
#include "chat/sse_parser.hpp"

namespace tamsa::chat {

// Moves a leading <think>…</think> block of the answer text into reasoning text. Tags may be
// split across pieces, so a possible partial tag is held back until the next piece.
class think_splitter {
public:
    struct output {
        std::string content;
        std::string reasoning;
    };

    output push(std::string_view text);
    output flush();

private:
    enum class state { start, inside, between, after };
    state m_state = state::start;
    std::string m_held;
};

// The code of the "error" event for a failed upstream call: "400" when the conversation is too
// long, "429" when rate-limited, otherwise the failure's own code.
std::string error_code_for(int http_status, const nlohmann::json& body);

class upstream_mapper {
public:
    // With split_think off the answer text passes unchanged (the page filters it itself).
    explicit upstream_mapper(bool split_think = true) : m_split_think(split_think) {}

    // Messages for one upstream event; nothing more comes after a final message.
    std::vector<relay_message> on_event(const sse_event& ev);

    // The upstream stream ended. A stream cut before it finished becomes error "502".
    std::vector<relay_message> on_end();

    bool finished() const { return m_finished; }

private:
    void add_piece(std::vector<relay_message>& out, std::string content, std::string reasoning,
                   nlohmann::json references);
    void finish_with(std::vector<relay_message>& out, relay_message last);

    bool m_split_think;
    think_splitter m_think;
    bool m_finished = false;
    bool m_saw_finish_reason = false;
};

}  // namespace tamsa::chat
