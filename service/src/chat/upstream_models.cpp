#include "chat/upstream_models.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "config/model_catalog.hpp"
#include "config/settings.hpp"
#include "util/text.hpp"

namespace tamsa::chat {

namespace asio = boost::asio;
using steady = std::chrono::steady_clock;

namespace {

steady::rep ticks(steady::time_point t) { return t.time_since_epoch().count(); }

constexpr std::size_t k_listing_limit = 1024 * 1024;
constexpr std::size_t k_max_models = 500;
constexpr std::size_t k_max_id = 200;

struct model_refresher : std::enable_shared_from_this<model_refresher> {
    model_refresher(asio::any_io_executor ex, upstream_target t, std::string k, std::string u, config::model_catalog& c,
                    model_refresh_options o)
        : executor(ex), target(std::move(t)), key(std::move(k)), url(std::move(u)), catalog(c), opt(o),
          first_done(ex, steady::time_point::max()) {}

    asio::any_io_executor executor;
    upstream_target target;
    std::string key;
    std::string url;  // for log lines; the key never goes there
    config::model_catalog& catalog;
    model_refresh_options opt;
    bool running = false;
    // Also read by the other loops, to skip the trip here while nothing is due.
    std::atomic<bool> answered_once{false};  // the first fetch has ended, well or not
    std::atomic<steady::rep> due{0};         // steady clock ticks
    asio::steady_timer first_done;  // cancelled when the first fetch ends; waiters park on it

    void start_if_due() {
        if (running || ticks(steady::now()) < due) return;
        running = true;
        asio::co_spawn(executor, fetch(shared_from_this()), asio::detached);
    }

    // Runs on the refresher's own loop, whichever loop asks: its state stays on one thread.
    static asio::awaitable<void> refresh_here(std::shared_ptr<model_refresher> self) {
        self->start_if_due();
        // Only the very first list is waited for, so the page's first look finds the models;
        // later fetches run behind the list already held.
        if (!self->answered_once) co_await self->first_done.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    asio::awaitable<void> refresh() {
        // The usual case, a list held and not yet due, needs no trip to the refresher's loop.
        if (answered_once && ticks(steady::now()) < due) co_return;
        co_await asio::co_spawn(executor, refresh_here(shared_from_this()), asio::use_awaitable);
    }

    static asio::awaitable<void> fetch(std::shared_ptr<model_refresher> self) {
        upstream_client client(self->executor, self->target, self->key, self->opt.timeouts);
        std::string body;
        bool too_big = false;
        auto r = co_await client.get("/models", [&](std::string_view bytes) -> asio::awaitable<bool> {
            if (body.size() + bytes.size() > k_listing_limit) {
                too_big = true;
                co_return false;
            }
            body.append(bytes);
            co_return true;
        });
        self->finish(r, body, too_big);
    }

    void finish(const upstream_result& r, const std::string& body, bool too_big) {
        const std::string what = "tamsa-service: the upstream's model list (GET " + url + "/models)";
        std::optional<std::vector<std::string>> ids;
        if (r.status == 0) {
            std::cerr << what << " could not be fetched: "
                      << (r.timed_out ? std::string("timed out") : r.error.message()) << "\n";
        } else if (r.status < 200 || r.status >= 300) {
            std::cerr << what << " was refused: HTTP " << r.status << "\n";
        } else if (too_big || !r.complete || !(ids = parse_model_listing(body)) || ids->empty()) {
            std::cerr << what << " is not a usable list (expected {\"data\":[{\"id\":...}]})\n";
            ids.reset();
        }
        if (ids) {
            std::vector<config::model_entry> entries;
            for (auto& id : *ids) entries.push_back(config::entry_for_listed_model(std::move(id)));
            auto held = catalog.now();
            if (!held->known || entries.size() != held->models.size())
                std::cerr << "tamsa-service: the upstream offers " << entries.size() << " models\n";
            catalog.publish(std::move(entries));
        }
        // A failed refresh keeps the list held so far.
        due = ticks(steady::now() + (ids ? opt.every : opt.retry));
        running = false;
        answered_once = true;
        first_done.cancel();
    }
};

}  // namespace

std::optional<std::vector<std::string>> parse_model_listing(std::string_view body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto data = j.find("data");
    if (data == j.end() || !data->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& m : *data) {
        if (!m.is_object()) continue;
        auto id = m.find("id");
        if (id == m.end() || !id->is_string()) continue;
        auto s = id->get<std::string>();
        if (s.empty() || s.size() > k_max_id || std::find(ids.begin(), ids.end(), s) != ids.end()) continue;
        ids.push_back(std::move(s));
        if (ids.size() == k_max_models) break;
    }
    return ids;
}

void keep_upstream_models(app_context& ctx, model_refresh_options opt) {
    const auto& s = ctx.settings;
    auto target = parse_base_url(s.upstream.url);
    if (!target) return;  // the relay reports a bad address on every request
    std::string url{util::trim_right(s.upstream.url, "/")};
    auto& catalog = config::catalog_of(ctx);
    auto r = std::make_shared<model_refresher>(ctx.io.get_executor(), std::move(*target), s.upstream.key, std::move(url),
                                               catalog, opt);
    r->start_if_due();
    catalog.refresh = [r]() { return r->refresh(); };
}

}  // namespace tamsa::chat
