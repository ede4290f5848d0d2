#pragma once
// The models the page is offered and /ai accepts: the settings' table when there is one;
// without a table the upstream's own list (GET <upstream>/models, kept fresh by the chat
// module); without an upstream the offline model.
#include <functional>
#include <memory>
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

struct model_catalog {
    std::vector<model_entry> listed;  // the upstream's last usable answer
    bool known = false;               // `listed` came from the upstream at least once
    // Brings `listed` up to date when due; before the first answer it waits for it. Set by
    // the module that talks to the upstream; unset, the list stays as it is.
    std::function<boost::asio::awaitable<void>()> refresh;
};

// This service's one catalog, made on first use.
model_catalog& catalog_of(app_context& ctx);

// The table, else the upstream's list, else the offline model.
std::vector<model_entry> offered_models(const settings& s, const model_catalog& c);

// An entry for a model id the upstream listed: named by its id, with an icon the page has.
model_entry entry_for_listed_model(std::string id);

}  // namespace tamsa::config
