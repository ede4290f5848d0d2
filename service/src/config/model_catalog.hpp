#pragma once
// The models the page is offered and /ai accepts: the settings' table when there is one;
// without a table the upstream's own list (GET <upstream>/models, kept fresh by the chat
// module); without an upstream the offline model.
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "config/settings.hpp"

namespace tamsa {
struct app_context;
}

namespace tamsa::config {

// The page's own default entry; requests naming it get the service's first model.
inline constexpr std::string_view hub_model_id = "vx_hub";

// Read by every event loop, written by the one that fetches the list: readers take the list
// held at that moment and keep it while they use it.
struct model_catalog {
    struct listing {
        std::vector<model_entry> models;  // the upstream's last usable answer
        bool known = false;               // `models` came from the upstream at least once
    };
    std::shared_ptr<const listing> now() const {
        std::lock_guard lock{m_mutex};
        return m_now;
    }
    void publish(std::vector<model_entry> models) {
        auto next = std::make_shared<const listing>(listing{std::move(models), true});
        std::lock_guard lock{m_mutex};
        m_now = std::move(next);
    }
    // Brings the list up to date when due; before the first answer it waits for it. Set (once,
    // before the loops run) by the module that talks to the upstream; unset, the list stays.
    std::function<boost::asio::awaitable<void>()> refresh;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const listing> m_now = std::make_shared<const listing>();
};

// This service's one catalog, made on first use.
model_catalog& catalog_of(app_context& ctx);

// The table, else the upstream's list, else the offline model.
std::vector<model_entry> offered_models(const settings& s, const model_catalog& c);

// An entry for a model id the upstream listed: named by its id, with an icon the page has.
model_entry entry_for_listed_model(std::string id);

}  // namespace tamsa::config
