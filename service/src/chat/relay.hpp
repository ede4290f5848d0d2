#pragma once
// The chat and search relay: /ai and /search stream answers, /lenovo suggests questions,
// /get_record returns a kept question and answer.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "chat/chat_request.hpp"

namespace tamsa {
struct app_context;
namespace config {
struct settings;
struct model_catalog;
}
}  // namespace tamsa

namespace tamsa::chat {

// The model a request is answered by: the id the page knows and the upstream's name for it.
struct model_choice {
    bool offline = false;
    std::string id;        // named in every piece
    std::string upstream;  // sent to the upstream
};

// Offline when no upstream is set, or in dev mode when the page asked for the offline model.
// The reasoning switch picks the settings' `reasoning_model` when there is one. Without a
// model table the upstream's listed ids are offered (any id while it has not answered).
// The page's own default (`vx_hub`) gets the first offered model. nullopt: a model the
// service does not offer.
std::optional<model_choice> choose_model(const config::settings& s, const config::model_catalog& c,
                                         const chat_request& req);

// The uid of `user` ("<token>_<uid>") only when that token is a live sign-in of that uid.
std::string trusted_uid(app_context& ctx, std::string_view user);

// Instructions of the built-in apps, by app id.
using app_prompts = std::unordered_map<std::string, std::string>;
app_prompts load_app_prompts(const std::string& service_data_dir);

// The system instruction for a request: a user app's own prompt replaces the built-in one.
std::string app_instruction(const app_prompts& prompts, const chat_request& req);

}  // namespace tamsa::chat
