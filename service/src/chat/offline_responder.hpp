#pragma once
// Answers without any model service: a fixed, deterministic stream that shows every feature
// of the page (markdown with code and formulas, reasoning, HTML answers, references, search
// lists) and, on request by a marker in the question, each kind of failure.
#include <chrono>
#include <string>
#include <vector>

#include "chat/chat_request.hpp"
#include "chat/relay_message.hpp"

namespace tamsa::chat {

inline constexpr const char* k_offline_model = "tamsa-offline";

struct offline_step {
    relay_message message;
    std::string model = k_offline_model;  // the writer a piece names
    std::chrono::milliseconds delay{0};   // wait before sending this step
    bool raw = false;                     // send `raw_data` as is (a deliberately unreadable piece)
    std::string raw_data;
};

// What the service found out before answering.
struct offline_context {
    // Web search results ([{title, url, …}]) the answer is written from; null when none were
    // searched (the web-search switch then shows sample references, as without a provider).
    nlohmann::json web = nullptr;
    // The conversation's picture, when it has one.
    int picture_width = 0, picture_height = 0;
};

// `delay` is the pause before each piece; a "#slow" question uses 300 ms whatever it is.
// The script ends with a final message, except for "#nodone", where the stream just stops.
// Markers ("#error429", "#close", ...) are obeyed only with `markers` (dev mode); otherwise
// they are plain text of the question.
std::vector<offline_step> offline_script(const chat_request& req, std::chrono::milliseconds delay, bool markers,
                                         const offline_context& extra = {});

// How much of the question the answer repeats, in code points.
inline constexpr std::size_t k_offline_echo_limit = 200;

}  // namespace tamsa::chat
