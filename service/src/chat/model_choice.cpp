#include "chat/model_choice.hpp"

#include "config/model_catalog.hpp"
#include "config/remote_config.hpp"
#include "config/settings.hpp"

namespace tamsa::chat {

namespace {

model_choice upstream_model(const config::model_entry& m) {
    return model_choice{false, m.val, m.upstream_model.empty() ? m.val : m.upstream_model};
}

}  // namespace

std::optional<model_choice> choose_model(const config::settings& s, const config::model_catalog& c,
                                         const chat_request& req) {
    if (!s.upstream.configured()) return model_choice{true, config::offline_model_id, {}};
    // The offline model is for tests next to a real upstream, not for every caller.
    if (req.model == config::offline_model_id) {
        if (s.dev) return model_choice{true, config::offline_model_id, {}};
        return std::nullopt;
    }
    std::string wanted = req.model;
    if (req.reasoning) {
        if (auto it = s.raw.find("reasoning_model"); it != s.raw.end() && it->is_string() && !it->get<std::string>().empty())
            wanted = it->get<std::string>();
    }
    if (wanted.empty()) return std::nullopt;
    const bool table = !s.models.empty();
    const auto listing = c.now();
    const auto& offered = table ? s.models : listing->models;
    for (const auto& m : offered) {
        if (m.val == wanted) return upstream_model(m);
    }
    if (wanted == config::hub_model_id) {
        for (const auto& m : offered) {
            if (m.bol) return upstream_model(m);
        }
    }
    // Before the upstream has listed its models the page's name goes as it is.
    if (!table && !listing->known) return model_choice{false, wanted, wanted};
    return std::nullopt;
}

}  // namespace tamsa::chat
