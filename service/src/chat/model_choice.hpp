#pragma once
// Which model answers a chat request: the offline responder, or an upstream model under the
// upstream's own name for it.
#include <optional>
#include <string>

#include "chat/chat_request.hpp"

namespace tamsa::config {
struct settings;
struct model_catalog;
}  // namespace tamsa::config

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

}  // namespace tamsa::chat
