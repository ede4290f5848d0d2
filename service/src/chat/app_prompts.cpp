#include "chat/app_prompts.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace tamsa::chat {

app_prompts load_app_prompts(const std::string& service_data_dir) {
    app_prompts out;
    auto path = std::filesystem::path(service_data_dir) / "app_prompts.json";
    std::ifstream in(path);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        std::cerr << "tamsa-service: " << path.string() << " is missing or not a JSON object; apps answer without instructions\n";
        return out;
    }
    for (auto& [id, text] : j.items())
        if (text.is_string()) out.emplace(id, text.get<std::string>());
    return out;
}

std::string app_instruction(const app_prompts& prompts, const chat_request& req) {
    bool user_app = req.app_data.is_object() && req.app_data.value("user", false);
    if (user_app || !req.prompt.empty()) return {};  // the prompt itself goes in, nothing else
    if (auto it = prompts.find(req.app_id); it != prompts.end()) return it->second;
    if (auto it = prompts.find("vexo"); it != prompts.end()) return it->second;
    return {};
}

}  // namespace tamsa::chat
