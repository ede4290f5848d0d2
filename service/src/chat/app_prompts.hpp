#pragma once
// Instructions of the built-in apps (service/data/app_prompts.json), by app id.
#include <string>
#include <unordered_map>

#include "chat/chat_request.hpp"

namespace tamsa::chat {

using app_prompts = std::unordered_map<std::string, std::string>;
// Empty (and one line on stderr) when the file is missing or not a JSON object.
app_prompts load_app_prompts(const std::string& service_data_dir);

// The system instruction for a request: the built-in app's, falling back to `vexo`; nothing for
// a user app, whose own prompt replaces it.
std::string app_instruction(const app_prompts& prompts, const chat_request& req);

}  // namespace tamsa::chat
