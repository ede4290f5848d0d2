// Conversation-document updates over loopback HTTP: throughput and latency percentiles at
// 1, 16 and 64 concurrent clients, against the real router and server, on a SQLite file and on
// PostgreSQL side by side. PostgreSQL is TAMSA_DATABASE_URL's (an empty database), else a private
// server started here with its default durability (fsync, synchronous commit).
// Usage: cloud_db_bench [seconds-per-level]   (default 5)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "cloud/document_store.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using namespace tamsa;
using clock_type = std::chrono::steady_clock;

namespace {

// A conversation as the page saves it after an answer: 20 entries of question and answer.
nlohmann::json conversation(int turn) {
    nlohmann::json record = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
        record.push_back({{"user", "问题 " + std::to_string(i)}, {"ai", std::string(400, 'a')}, {"type", "md"},
                          {"id", "msg" + std::to_string(i)}, {"references", nlohmann::json::array()}});
    return {{"name", "会话"}, {"model", "offline"}, {"record", record}, {"count", 20}, {"updata_time", turn}};
}

struct level_result {
    double per_second;
    double p50_ms, p99_ms, max_ms;
    long errors;
};

level_result run_level(std::uint16_t port, const std::vector<std::pair<std::string, std::string>>& clients, int seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(clients.size());
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        threads.emplace_back([&, c] {
            asio::io_context io;
            beast::tcp_stream stream{io};
            stream.connect(asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
            beast::flat_buffer buf;
            for (int turn = 0; !stop; ++turn) {
                nlohmann::json body = {{"collection", "User-Record"}, {"action", "update"},
                                       {"doc", clients[c].second}, {"data", conversation(turn)}};
                bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/cloud/db", 11};
                req.set(bhttp::field::host, "127.0.0.1");
                req.set(bhttp::field::content_type, "application/json");
                req.set(bhttp::field::authorization, "Bearer " + clients[c].first);
                req.body() = body.dump();
                req.prepare_payload();
                auto t0 = clock_type::now();
                bhttp::write(stream, req);
                bhttp::response<bhttp::string_body> res;
                bhttp::read(stream, buf, res);
                auto t1 = clock_type::now();
                if (res.result_int() != 200) ++errors;
                latencies[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(p * all.size()))]; };
    return {all.size() / elapsed, pct(0.50), pct(0.99), all.empty() ? 0.0 : all.back(), errors.load()};
}

constexpr int levels[] = {1, 16, 64};

// One instance on `location` (a SQLite path or a postgresql:// URL), measured at every level.
std::vector<level_result> measure(const std::string& location, const std::filesystem::path& dir, int seconds) {
    auto settings = config::load_from({{"dev", true}, {"data_dir", dir.string()}},
                                      [](const char*) -> std::optional<std::string> { return std::nullopt; });
    std::filesystem::create_directories(settings.files_dir());
    storage::connection db{location};
    asio::io_context io{1};
    sessions::token_store tokens{db, settings.token_lifetime_ms};
    app_context ctx{settings, db, tokens, io};
    http::router routes;
    http::install_route_modules(routes, ctx);
    http::server server{io, routes};
    server.listen("127.0.0.1", 0);

    // Users and their conversation documents, made before the loop starts serving.
    std::vector<std::pair<std::string, std::string>> clients;
    cloud::document_store docs{db};
    for (int i = 0; i < 64; ++i) {
        std::string uid = "benchUser" + std::to_string(i);
        clients.emplace_back(tokens.issue(uid).token, docs.add(cloud::user_record, uid, conversation(0)));
    }
    std::thread loop([&] { io.run(); });
    std::vector<level_result> out;
    for (int n : levels) {
        std::vector<std::pair<std::string, std::string>> subset(clients.begin(), clients.begin() + n);
        out.push_back(run_level(server.port(), subset, seconds));
    }
    io.stop();
    loop.join();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto dir = std::filesystem::temp_directory_path() / ("tamsa-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);

    std::printf("cloud_db_bench: update of a 20-entry conversation document (~%zu bytes) over loopback HTTP,\n"
                "one service instance; SQLite WAL synchronous=NORMAL on a file, PostgreSQL on loopback; %d s per level\n",
                conversation(0).dump().size(), seconds);
    auto sqlite = measure((dir / "tamsa.db").string(), dir, seconds);
    std::vector<level_result> postgres;
    {
        std::optional<test::postgres_server> own;
        const char* url = std::getenv("TAMSA_DATABASE_URL");
        std::string location = url && *url ? std::string{url} : own.emplace(true).new_database();
        postgres = measure(location, dir, seconds);
    }
    std::printf("%8s | %-34s | %-34s\n", "", "SQLite", "PostgreSQL");
    std::printf("%8s | %9s %7s %7s %8s | %9s %7s %7s %8s\n", "clients", "updates/s", "p50 ms", "p99 ms", "errors",
                "updates/s", "p50 ms", "p99 ms", "errors");
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        auto& a = sqlite[i];
        auto& b = postgres[i];
        std::printf("%8d | %9.0f %7.2f %7.2f %8ld | %9.0f %7.2f %7.2f %8ld\n", levels[i], a.per_second, a.p50_ms, a.p99_ms,
                    a.errors, b.per_second, b.p50_ms, b.p99_ms, b.errors);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
