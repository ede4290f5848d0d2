/*
 * Builds the remote configuration document served at GET /vexo.json. It joins endpoint addresses
 * under the request's base URL, the offered model list, the guide questions and the share base.
 * The guide questions are read once when the route is installed.
 */
#include "config/remote_config.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app_context.hpp"
#include "config/model_catalog.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"

namespace tamsa::config {

nlohmann::json model_list(const settings& s, const model_catalog& c) {
    nlohmann::json list = nlohmann::json::array();
    // Only val, name, icon and bol reach the page; upstream_model stays on the service.
    for (auto& m : offered_models(s, c)) list.push_back({{"val", m.val}, {"name", m.name}, {"icon", m.icon}, {"bol", m.bol}});
    return list;
}

nlohmann::json load_guide_questions(const std::string& service_data_dir) {
    auto path = std::filesystem::path(service_data_dir) / "guide_questions.json";
    std::ifstream in(path);
    // A missing file quietly gives no questions. A file that exists but won't parse, or isn't an
    // array, gets a warning first.
    if (!in) return nlohmann::json::array();
    try {
        auto j = nlohmann::json::parse(in);
        if (j.is_array()) return j;
    } catch (const nlohmann::json::exception&) {
    }
    std::cerr << "tamsa-service: " << path.string() << " is not a JSON array; no guide questions\n";
    return nlohmann::json::array();
}

std::string share_base(const settings& s, std::string_view base_url) {
    if (s.share_url.empty()) return std::string{base_url} + "/s/";
    // A share_url gains a trailing '/' if it lacks one, so the caller can append the id directly.
    return s.share_url.back() == '/' ? s.share_url : s.share_url + "/";
}

nlohmann::json remote_config(const settings& s, const model_catalog& c, std::string_view base_url,
                             const nlohmann::json& guides) {
    std::string base{base_url};
    return {{"APIURL", base + "/ai"}, {"APILenovo", base + "/lenovo"}, {"modelList", model_list(s, c)},
            {"GuideWenList", guides}, {"ShareURL", share_base(s, base_url)}};
}

namespace {

void install(http::router& r, app_context& ctx) {
    // Read once and copied into the handler, so changes to the file need a restart.
    auto guides = load_guide_questions(ctx.settings.service_data_dir);
    auto& catalog = catalog_of(ctx);
    r.add_async("GET", "/vexo.json", [&ctx, &catalog, guides](const http::request& q) -> http::awaitable<http::response> {
        // A refresh, when one is set, finishes before the list is read, so the reply reflects its
        // outcome.
        if (catalog.refresh) co_await catalog.refresh();
        // The query `q` only defeats caches on the page's side; it changes nothing here.
        auto res = http::json_reply(remote_config(ctx.settings, catalog, q.base_url(ctx.settings.public_url), guides));
        res.set("Cache-Control", "no-cache");
        co_return res;
    });
}

}  // namespace

TAMSA_ROUTES(remote_config, install)

}  // namespace tamsa::config
