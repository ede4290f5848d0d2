#pragma once
// The socket side: listener and sessions (timeouts, body limits, keep-alive, SSE), handing
// each request to the router. Beast stays inside server.cpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace tamsa::http {

class router;

struct server_options {
    std::chrono::seconds read_timeout{30};    // head and body of one request, and keep-alive idle
    std::chrono::seconds write_timeout{60};   // one write, including one SSE flush
    std::chrono::seconds drain_timeout{5};    // how long stop() waits for open requests
    std::size_t header_limit = 16 * 1024;
    std::size_t max_connections = 1024;  // past it a new connection gets 503 `busy` and is closed
    // Request bodies buffered at once over all connections; a request that would pass it gets
    // 503 `busy`, so many large bodies in flight cannot exhaust memory.
    std::size_t max_body_memory = 256 * 1024 * 1024;
};

// One acceptor on the first loop hands connections to the loops in turn; a connection stays on
// its loop. The connection cap, the body budget and stopping count over all loops.
class server {
public:
    server(boost::asio::io_context& io, const router& routes, server_options o = {});
    // Each loop is run by its own thread; `loops` must not be empty.
    server(std::vector<boost::asio::io_context*> loops, const router& routes, server_options o = {});
    ~server();

    // Binds and starts accepting; port 0 picks a free one. Throws std::system_error.
    void listen(const std::string& host, std::uint16_t port);
    std::uint16_t port() const;

    // Stops accepting, closes idle connections, tells streams to end, and calls `done` once
    // every open request has finished or the drain timeout passed. Call it on the first loop;
    // `done` runs on whichever loop finishes last.
    void stop(std::function<void()> done);
    bool stopping() const;
    std::size_t open_connections() const;

private:
    struct impl;
    std::shared_ptr<impl> m;
};

}  // namespace tamsa::http
