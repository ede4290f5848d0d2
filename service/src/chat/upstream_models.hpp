#pragma once
// The upstream's own model list (GET <upstream>/models), offered when the settings have no
// model table: fetched at start, then again when asked for and older than `every`.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/upstream_client.hpp"

namespace tamsa {
struct app_context;
}

namespace tamsa::chat {

// Ids of an OpenAI-compatible listing ({"data":[{"id":…}, …]}), in its order, without
// duplicates; nullopt when the body is not one.
std::optional<std::vector<std::string>> parse_model_listing(std::string_view body);

struct model_refresh_options {
    std::chrono::milliseconds every{10 * 60 * 1000};
    std::chrono::milliseconds retry{30 * 1000};  // after a failed fetch
    upstream_timeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(15),
                               std::chrono::seconds(15)};
};

// Starts the first fetch on the context's event loop and sets the catalog's refresh hook.
void keep_upstream_models(app_context& ctx, model_refresh_options opt = {});

}  // namespace tamsa::chat
