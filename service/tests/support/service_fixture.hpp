#pragma once
// Test helpers shared by every service suite:
//  - run(awaitable): drives one coroutine to completion on a private event loop;
//  - test_app: dev settings, a private database (in memory unless given), tokens and the routes
//    of every registered module (plus static files), called with built requests and no socket;
//  - running_service: the real tamsa-service binary on a free loopback port with a fresh data
//    directory, and a small blocking HTTP client to talk to it.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"

namespace tamsa::test {

template <class T>
T run(boost::asio::awaitable<T> a) {
    boost::asio::io_context io;
    auto f = boost::asio::co_spawn(io, std::move(a), boost::asio::use_future);
    io.run();
    return f.get();
}

// Dev settings with a fresh temporary data directory (removed with the object).
struct temp_dir {
    temp_dir();
    ~temp_dir();
    std::string path;
};

config::settings dev_settings(const std::string& data_dir);

struct test_app {
    // `adjust` may change settings before routes are installed; `database` is a location as
    // storage::connection takes it (test::fresh_database gives one on either backend).
    explicit test_app(std::function<void(config::settings&)> adjust = {}, const std::string& database = ":memory:");

    http::response call(http::request req);
    http::response post_json(const std::string& path, const nlohmann::json& body, const std::string& token = {});
    http::response get(const std::string& path, const std::string& token = {});
    // A signed-in user: a token for `uid` from the real token store.
    std::string token_for(const std::string& uid) { return tokens.issue(uid).token; }

    temp_dir dir;
    config::settings settings;
    storage::connection db;
    boost::asio::io_context io;
    sessions::token_store tokens;
    app_context ctx;
    http::router routes;
};

struct http_reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class running_service {
public:
    // Starts the binary with the given extra environment (NAME=value) on a free port.
    explicit running_service(std::vector<std::string> env = {}, std::string data_dir = {});
    ~running_service();

    void kill_hard();          // SIGKILL, no clean-up
    int stop_gracefully();     // SIGTERM; returns the exit status
    std::uint16_t port() const { return m_port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::string& data_dir() const { return m_data_dir; }

    // `from`: a local address to send from (e.g. "127.0.0.2"), for limits per client address.
    http_reply request(const std::string& method, const std::string& target, const std::string& body = {},
                       std::map<std::string, std::string> headers = {}, const std::string& from = {}) const;
    http_reply post_json(const std::string& target, const nlohmann::json& body, const std::string& token = {}) const;

private:
    std::optional<temp_dir> m_own_dir;
    std::string m_data_dir;
    std::uint16_t m_port = 0;
    int m_pid = -1;
};

std::uint16_t free_port();

// How a run of the binary ended that was expected to end by itself (e.g. refusing to start).
struct exited_service {
    int exit_status = -1;  // the exit code; 128 + signal when killed; -1 when it was still running
    std::string output;    // what it wrote to stderr
};
// Runs the binary as running_service would, but waits (up to `limit`) for it to exit.
exited_service run_until_exit(std::vector<std::string> env, const std::string& data_dir,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tamsa::test
