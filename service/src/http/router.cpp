/*
 * Matches requests to registered routes and answers them, adding CORS headers for allowed origins
 * to every reply. The add functions append to one vector; find prefers an exact path and otherwise
 * the longest matching prefix. handle answers preflight OPTIONS itself, sends unmatched GET/HEAD
 * to the fallback, and otherwise returns 405 or 404. Plain handlers run through guarded, on the
 * database thread when the route needs it; stream handlers write into the event stream. A static
 * map of installers, filled by the registration macro, is applied to a router in name order.
 */
#include "http/router.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "storage/error.hpp"
#include "util/offload.hpp"

namespace tamsa::http {

namespace {

// Sent only on preflights from allowed origins, so a browser blocks cross-origin requests that
// carry any header not listed here.
constexpr std::string_view allowed_headers =
    "Authorization, Content-Type, x-scf-app, x-scf-vx, X-Request-Idx, X-Request-paramsx";
constexpr std::string_view allowed_methods = "GET, HEAD, POST, OPTIONS";

// A function-local static is built on first use, so registrations made from other files' static
// initializers never reach an unconstructed map.
std::map<std::string, route_installer>& modules() {
    static std::map<std::string, route_installer> m;
    return m;
}

// One-way: a GET route answers HEAD, but a HEAD route never answers GET.
bool method_matches(std::string_view route_method, std::string_view method) {
    return route_method == method || (route_method == "GET" && method == "HEAD");
}

// `call` by value: the coroutine may start after the expression that made it has ended.
template <class F>
awaitable<response> guarded(F call) {
    // One place turns a handler's exception into a JSON error; the session never sees one.
    try {
        // The await sits inside the try, so exceptions thrown anywhere in the handler's coroutine
        // body land in these catches.
        co_return co_await call();
    } catch (const storage::error& e) {
        co_return storage_failure(e);
    } catch (const nlohmann::json::exception&) {
        co_return json_error(400, "invalid-param", "请求参数错误");
    } catch (const std::exception&) {
        co_return internal_error();
    }
}

}  // namespace

bool cors_policy::allows(std::string_view origin) const {
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

void router::add(std::string method, std::string path, sync_handler h, route_options o) {
    // Forced, so a synchronous handler always runs on the database thread whenever the router has
    // one.
    o.uses_database = true;
    add_async(std::move(method), std::move(path),
              [h = std::move(h)](const request& r) -> awaitable<response> { co_return h(r); }, o);
}

void router::add_async(std::string method, std::string path, async_handler h, route_options o) {
    m_routes.push_back({std::move(method), std::move(path), false, std::move(h), {}, o});
}

void router::add_stream(std::string method, std::string path, stream_handler h, route_options o) {
    m_routes.push_back({std::move(method), std::move(path), false, {}, std::move(h), o});
}

void router::add_prefix(std::string method, std::string prefix, async_handler h, route_options o) {
    m_routes.push_back({std::move(method), std::move(prefix), true, std::move(h), {}, o});
}

// An exact route returns at once, and the first one registered wins. Prefix routes only compete
// for the longest match, so with "/files/" and "/files/img/", the path "/files/img/a.png" picks
// the second.
const router::route* router::find(std::string_view method, std::string_view path) const {
    const route* best = nullptr;
    for (auto& r : m_routes) {
        if (!method_matches(r.method, method)) continue;
        if (!r.prefix && r.path == path) return &r;
        if (r.prefix && path.starts_with(r.path) && (!best || r.path.size() > best->path.size())) best = &r;
    }
    return best;
}

// Ignores the method, which lets handle tell a wrong method (405) from an unknown path (404).
bool router::path_known(std::string_view path) const {
    return std::any_of(m_routes.begin(), m_routes.end(), [&](const route& r) {
        return r.prefix ? path.starts_with(r.path) : r.path == path;
    });
}

awaitable<std::size_t> router::body_limit(const request& head) const {
    const route* r = find(head.method, head.path);
    if (!r) co_return default_body_limit;
    if (!r->options.body_limit_for) co_return r->options.body_limit;
    auto deciding = [&] { return r->options.body_limit_for(head); };
    // The lambda holds references, but they stay valid because it is awaited before this coroutine
    // returns.
    if (m_database_thread) co_return co_await util::offload(*m_database_thread, deciding);
    co_return deciding();
}

bool router::is_stream(std::string_view method, std::string_view path) const {
    const route* r = find(method, path);
    return r && r->stream;
}

header_map router::cors_headers(const request& req) const {
    header_map h;
    std::string_view origin = req.header("Origin");
    // An empty or unlisted Origin yields no headers at all.
    if (!m_cors.allows(origin)) return h;
    h.emplace("Access-Control-Allow-Origin", std::string{origin});
    h.emplace("Vary", "Origin");
    return h;
}

awaitable<std::optional<response>> router::handle(const request& req, event_stream& stream) const {
    auto with_cors = [&](response r) {
        // Overrides any CORS headers the handler set itself.
        for (auto& [k, v] : cors_headers(req)) r.headers.insert_or_assign(k, v);
        return r;
    };

    if (req.method == "OPTIONS") {
        // Preflight: answered for allowed origins only; the browser then blocks the rest.
        response r;
        r.status = 204;
        if (m_cors.allows(req.header("Origin"))) {
            r.set("Access-Control-Allow-Methods", std::string{allowed_methods});
            r.set("Access-Control-Allow-Headers", std::string{allowed_headers});
            r.set("Access-Control-Max-Age", "600");
        }
        co_return with_cors(std::move(r));
    }

    const route* r = find(req.method, req.path);
    if (!r) {
        // A path served by any route, such as a POST-only one, never reaches the fallback; a GET
        // to it gets 405.
        if ((req.method == "GET" || req.method == "HEAD") && m_fallback && !path_known(req.path)) {
            co_return with_cors(co_await guarded([&] { return m_fallback(req); }));
        }
        if (path_known(req.path)) co_return with_cors(json_error(405, "method-not-allowed", "请求方法不支持"));
        co_return with_cors(json_error(404, "not-found", "接口不存在"));
    }
    if (r->plain) {
        // Wrapped in a lambda so the handler's coroutine is created and run on the thread that
        // offload picks.
        auto answering = [&] { return guarded([&] { return r->plain(req); }); };
        if (r->options.uses_database && m_database_thread)
            co_return with_cors(co_await util::offload_coroutine(*m_database_thread, answering));
        co_return with_cors(co_await answering());
    }

    // Set before the handler runs, so the head written by the first flush carries them.
    for (auto& [k, v] : cors_headers(req)) stream.set_header(k, v);
    std::optional<response> failure;
    try {
        co_await r->stream(req, stream);
    } catch (const storage::error& e) {
        if (!stream.started()) failure = storage_failure(e);
    } catch (const std::exception&) {
        // Before the first event the client still gets a proper error; after it, the stream ends.
        if (!stream.started()) failure = internal_error();
    }
    if (failure) co_return with_cors(std::move(*failure));
    // The handler refused the request before its first event, so the refusal is returned as an
    // ordinary reply.
    if (stream.rejection()) co_return with_cors(*stream.rejection());
    if (!stream.started()) co_await stream.flush();  // an empty stream still gets its head
    co_return std::nullopt;
}

awaitable<response> router::handle(const request& req) const {
    memory_event_stream stream;
    auto r = co_await handle(req, stream);
    if (r) co_return std::move(*r);
    // Collects every event in memory and returns them as one text/event-stream body.
    response out = text_reply(stream.wire(), "text/event-stream; charset=utf-8");
    for (auto& [k, v] : stream.headers()) out.headers.insert_or_assign(k, v);
    co_return out;
}

bool register_route_module(const char* name, route_installer fn) {
    // emplace keeps the first installer registered under a name. The result is always true, only
    // so the macro can initialize a static.
    modules().emplace(name, fn);
    return true;
}

void install_route_modules(router& r, app_context& ctx) {
    for (auto& [name, fn] : modules()) fn(r, ctx);
}

}  // namespace tamsa::http
