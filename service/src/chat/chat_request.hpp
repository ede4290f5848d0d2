#pragma once
// The page's chat and search request bodies, and the upstream call built from them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tamsa::chat {

struct chat_message {
    std::string role;  // "user" or "assistant"
    std::string content;
};

struct chat_request {
    bool search = false;                // from /search: one query instead of a conversation
    std::vector<chat_message> messages; // oldest first; the last one is the question
    std::optional<double> temperature;
    std::string num, token;             // request token pair
    std::string app_type, app_id, prompt;
    std::string model;
    std::string message_id;
    std::string user;                   // "<token>_<uid>" when signed in
    bool reasoning = false, network = false, loadhtml = false;
    nlohmann::json plus = nlohmann::json::object();
    nlohmann::json user_data = nlohmann::json::object();  // {emoji, name}
    nlohmann::json app_data = nlohmann::json::object();   // the conversation's app record

    std::string question() const { return messages.empty() ? std::string() : messages.back().content; }
};

// Parses a request body; nullopt with `error` set for a body that is not a usable request.
std::optional<chat_request> parse_chat_request(std::string_view body, bool search, std::string& error);

// A message id the service may keep a record under.
bool valid_message_id(std::string_view id);

struct upstream_options {
    std::string model;            // the upstream's name of the model
    std::string app_instruction;  // the built-in app's instruction, empty when none
    std::string search_context;   // web results to answer from, empty when none
};

// The body of an OpenAI-compatible streaming /chat/completions call.
nlohmann::json build_upstream_body(const chat_request& req, const upstream_options& opt);

}  // namespace tamsa::chat
