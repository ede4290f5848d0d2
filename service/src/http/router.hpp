#pragma once
// Routes: request in, response out. No sockets here, so every route can be called from a test.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/event_stream.hpp"
#include "http/message.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tamsa {
struct app_context;
}

namespace tamsa::http {

template <class T>
using awaitable = boost::asio::awaitable<T>;

using sync_handler = std::function<response(const request&)>;
using async_handler = std::function<awaitable<response>(const request&)>;
using stream_handler = std::function<awaitable<void>(const request&, event_stream&)>;

// Enough for any small JSON request; GET routes and unknown paths read no body at all.
inline constexpr std::size_t default_body_limit = 16 * 1024;

struct route_options {
    std::size_t body_limit = default_body_limit;
    // When set, decides the limit from the request head (headers, no body yet), e.g. a large
    // body only for a signed-in caller; `body_limit` is then unused. Since it looks up who is
    // calling, it runs on the database thread whenever the router has one.
    std::function<std::size_t(const request& head)> body_limit_for;
    // The handler uses the database, so it runs on the database thread when the router has
    // one. Always so for add(); add_async() routes say so themselves, or await the thread
    // for their database part only (util/on_database.hpp).
    bool uses_database = false;
};

struct cors_policy {
    std::vector<std::string> origins;
    bool allows(std::string_view origin) const;
};

class router {
public:
    // Exact path. A GET route also answers HEAD.
    void add(std::string method, std::string path, sync_handler h, route_options o = {});
    void add_async(std::string method, std::string path, async_handler h, route_options o = {});
    void add_stream(std::string method, std::string path, stream_handler h, route_options o = {});
    // Every path that starts with `prefix` (e.g. "/files/"); the longest matching prefix wins.
    void add_prefix(std::string method, std::string prefix, async_handler h, route_options o = {});
    // GET/HEAD requests no route matched (the static files).
    void set_fallback(async_handler h) { m_fallback = std::move(h); }

    void set_cors(cors_policy p) { m_cors = std::move(p); }
    const cors_policy& cors() const { return m_cors; }

    // Where handlers that use the database run: one thread that owns the connection. Without
    // it they run on the caller's thread (tests).
    void set_database_thread(boost::asio::thread_pool* pool) { m_database_thread = pool; }

    // Largest body the route for this request head accepts.
    awaitable<std::size_t> body_limit(const request& head) const;
    bool is_stream(std::string_view method, std::string_view path) const;

    // Answers a request. For a stream route the handler writes to `stream` and this returns
    // nothing, unless the handler rejected the request before its first event.
    awaitable<std::optional<response>> handle(const request& req, event_stream& stream) const;
    // For ordinary routes: always a response (a stream route is driven into a memory stream).
    awaitable<response> handle(const request& req) const;

    // CORS headers for this request's Origin (none when it is not allowed).
    header_map cors_headers(const request& req) const;

private:
    struct route {
        std::string method;
        std::string path;
        bool prefix = false;
        async_handler plain;
        stream_handler stream;
        route_options options;
    };
    const route* find(std::string_view method, std::string_view path) const;
    bool path_known(std::string_view path) const;

    std::vector<route> m_routes;
    async_handler m_fallback;
    cors_policy m_cors;
    boost::asio::thread_pool* m_database_thread = nullptr;
};

// Subsystems register their routes from their own files, without editing a central list:
//
//   static void install(tamsa::http::router& r, tamsa::app_context& ctx) { r.add(...); }
//   TAMSA_ROUTES(chat, install)
//
using route_installer = void (*)(router&, app_context&);
bool register_route_module(const char* name, route_installer fn);
// Installs every registered module, in name order so that start-up is reproducible.
void install_route_modules(router& r, app_context& ctx);

#define TAMSA_ROUTES(name, fn) \
    [[maybe_unused]] static const bool tamsa_routes_registered_##name = ::tamsa::http::register_route_module(#name, fn);

}  // namespace tamsa::http
