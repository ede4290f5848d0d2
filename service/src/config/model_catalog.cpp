/*
 * Picks the models offered to the page: the settings' table first, then the catalog's latest
 * upstream listing, else a single offline entry. It also builds entries for ids the upstream
 * lists, choosing an icon by a word found in the id.
 */
#include "config/model_catalog.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "app_context.hpp"
#include "config/remote_config.hpp"
#include "util/text.hpp"

namespace tamsa::config {

model_catalog& catalog_of(app_context& ctx) {
    if (!ctx.models) ctx.models = std::make_shared<model_catalog>();
    return *ctx.models;
}

std::vector<model_entry> offered_models(const settings& s, const model_catalog& c) {
    // Without an upstream, the offline model alone is offered, selectable, with the hub icon.
    if (!s.upstream.configured()) return {{offline_model_id, offline_model_name, std::string(hub_model_id), true, {}}};
    if (!s.models.empty()) return s.models;
    return c.now()->models;
}

model_entry entry_for_listed_model(std::string id) {
    // Icon keys of the page's table (web/apps/data/model-icons.ts), by a word in the id.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> k_icons = {{
        {"deepseek", "deepseek"}, {"glm", "glm"},       {"qwen", "qwen"},         {"doubao", "doubao"},
        {"ernie", "wenxin"},      {"spark", "xinhuo"},  {"gemini", "google"},     {"gemma", "google"},
        {"hunyuan", "hunyuan"},   {"claude", "claude"}, {"moonshot", "moonshot"}, {"kimi", "moonshot"},
        {"gpt", "gpt2"},          {"llama", "gpt3"},
    }};
    const std::string lower = util::ascii_lower(id);
    std::string icon(hub_model_id);
    // The first word found, in table order, wins. "deepseek-chat" gets "deepseek"; an id matching
    // no word keeps hub_model_id as its icon.
    for (auto [word, key] : k_icons) {
        if (lower.find(word) != std::string::npos) {
            icon = key;
            break;
        }
    }
    model_entry e;
    e.name = id;
    e.val = std::move(id);
    e.icon = std::move(icon);
    return e;
}

}  // namespace tamsa::config
