// Conversation-document updates over loopback HTTP: throughput and latency percentiles at
// 1, 16 and 64 concurrent clients against tamsa-service binaries run as processes (the real
// server and router), each on a SQLite file and on PostgreSQL, side by side, round after round.
// The floor is the same update written straight to SQLite in a loop, one statement per
// transaction. PostgreSQL is TAMSA_DATABASE_URL's database, else a fresh database per run on a
// private server started here with its default durability (fsync, synchronous commit).
//
//   cloud_db_bench [seconds-per-level=5] [rounds=1] [--service NAME=BINARY]...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "bench_service.hpp"
#include "cloud/document_store.hpp"
#include "config/settings.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using namespace tamsa;
using clock_type = std::chrono::steady_clock;

namespace {

// prepare always creates this many clients; each level uses the first n of them.
constexpr int max_clients = 64;
// Each service and backend is measured at these client counts, in this order, on one running
// process.
const int levels[] = {1, 16, 64};

// A conversation as the page saves it after an answer: 20 entries of question and answer.
nlohmann::json conversation(int turn) {
    // Entries carry the same fields each turn; only updata_time differs between turns.
    nlohmann::json record = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
        record.push_back({{"user", "问题 " + std::to_string(i)}, {"ai", std::string(400, 'a')}, {"type", "md"},
                          {"id", "msg" + std::to_string(i)}, {"references", nlohmann::json::array()}});
    return {{"name", "会话"}, {"model", "offline"}, {"record", record}, {"count", 20}, {"updata_time", turn}};
}

// Figures of one level; per_second counts replies per second of wall time.
struct level_result {
    double per_second;
    double p50_ms, p99_ms, max_ms;
    long errors;
};

// Pools the samples of all clients. Non-200 replies have samples too, so they count in per_second
// and the percentiles; exceptions do not. With 1000 samples p99 is element 990.
level_result summarize(std::vector<std::vector<double>>& latencies, double elapsed, long errors) {
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(p * all.size()))]; };
    return {all.size() / elapsed, pct(0.50), pct(0.99), all.empty() ? 0.0 : all.back(), errors};
}

using client = std::pair<std::string, std::string>;  // token, document id

// One thread per client, each with its own context and keep-alive connection; requests in flight
// finish before the join.
level_result run_level(std::uint16_t port, const std::vector<client>& clients, int seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(clients.size());
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        threads.emplace_back([&, c] {
            asio::io_context io;
            std::optional<beast::tcp_stream> stream;
            beast::flat_buffer buf;
            bool connected = false;
            for (int turn = 0; !stop; ++turn) try {
                // A connection the service closed (an error reply) counts and is made again.
                if (!connected) {
                    stream.emplace(io);
                    stream->connect(asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
                    buf.clear();
                    connected = true;
                }
                nlohmann::json body = {{"collection", "User-Record"}, {"action", "update"},
                                       {"doc", clients[c].second}, {"data", conversation(turn)}};
                bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/cloud/db", 11};
                req.set(bhttp::field::host, "127.0.0.1");
                req.set(bhttp::field::content_type, "application/json");
                req.set(bhttp::field::authorization, "Bearer " + clients[c].first);
                req.body() = body.dump();
                req.prepare_payload();
                // Only the write and read are timed, not building the JSON body.
                auto t0 = clock_type::now();
                bhttp::write(*stream, req);
                bhttp::response<bhttp::string_body> res;
                bhttp::read(*stream, buf, res);
                auto t1 = clock_type::now();
                // After an error reply the connection is reused only if the reply allowed
                // keep-alive.
                if (res.result_int() != 200) ++errors, connected = res.keep_alive();
                latencies[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            } catch (const std::exception&) {
                ++errors;
                connected = false;
            }
        });
    }
    // Elapsed time runs until after the join, so it includes the last requests in flight.
    auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    return summarize(latencies, std::chrono::duration<double>(clock_type::now() - start).count(), errors.load());
}

// The same update with nothing around it: the stored text written by one prepared UPDATE per
// transaction, documents in turn, on a connection opened as the service opens its own.
level_result run_floor(const std::filesystem::path& db_path, const std::vector<client>& clients, int seconds) {
    // One connection, one UPDATE per loop on the documents in turn; updated_ms takes the turn
    // number.
    storage::connection db{db_path.string()};
    std::vector<std::vector<double>> latencies(1);
    auto start = clock_type::now();
    auto until = start + std::chrono::seconds(seconds);
    for (int turn = 0; clock_type::now() < until; ++turn) {
        auto doc = conversation(turn);
        // The stored text gets a uid field before the update.
        doc["uid"] = "benchUser";
        std::string text = doc.dump();
        auto t0 = clock_type::now();
        db.exec("UPDATE cloud_document SET json = :json, updated_ms = :now WHERE collection = :c AND id = :id",
                {{":json", text}, {":now", std::int64_t{turn}}, {":c", std::string{cloud::user_record}},
                 {":id", clients[turn % clients.size()].second}});
        latencies[0].push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    return summarize(latencies, std::chrono::duration<double>(clock_type::now() - start).count(), 0);
}

// Users, tokens and one conversation each, written before the service opens the database
// (`location`: a postgresql:// URL, or empty for the SQLite file in `dir`).
std::vector<client> prepare(const std::filesystem::path& dir, const std::string& location = {}) {
    // Settings from dev and the data directory alone, with no environment consulted; the files
    // directory is created first.
    auto settings = config::load_from({{"dev", true}, {"data_dir", dir.string()}},
                                      [](const char*) -> std::optional<std::string> { return std::nullopt; });
    std::filesystem::create_directories(settings.files_dir());
    // An empty location means the SQLite file given by the settings.
    storage::connection db{location.empty() ? settings.database_path() : location};
    sessions::token_store tokens{db, settings.token_lifetime_ms};
    cloud::document_store docs{db};
    std::vector<client> clients;
    // Each user gets a token and one conversation document.
    for (int i = 0; i < max_clients; ++i) {
        std::string uid = "benchUser" + std::to_string(i);
        clients.emplace_back(tokens.issue(uid).token, docs.add(cloud::user_record, uid, conversation(0)));
    }
    return clients;
}

void print_row(const std::string& name, int n, const level_result& r) {
    std::printf("%-12s %8d %12.0f %10.2f %10.2f %10.2f %8ld\n", name.c_str(), n, r.per_second, r.p50_ms, r.p99_ms,
                r.max_ms, r.errors);
}

}  // namespace

// TAMSA_DATABASE_URL's database, else a fresh one on a server started here.
std::string postgres_database() {
    // The private server starts on the first call and stays up for every later round and binary.
    static std::optional<test::postgres_server> own;
    const char* url = std::getenv("TAMSA_DATABASE_URL");
    // A set variable makes every call return the same database, shared by all runs.
    if (url && *url) return url;
    if (!own) own.emplace(true);
    return own->new_database();
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto services = bench::take_service_args(argc, argv);
    // At least one second per level and one round.
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    std::printf("cloud_db_bench: update of a 20-entry conversation document (~%zu bytes) over loopback HTTP,\n"
                "SQLite WAL synchronous=NORMAL on a file, %d s per level, %d round(s), %u cores\n",
                conversation(0).dump().size(), seconds, rounds, std::thread::hardware_concurrency());
    std::printf("%-12s %8s %12s %10s %10s %10s %8s\n", "", "clients", "updates/s", "p50 ms", "p99 ms", "max ms", "errors");
    // Figures per name and level over the rounds; the floor counts as level 1 of "sqlite-floor".
    std::map<std::pair<std::string, int>, std::vector<level_result>> runs;
    for (int round = 0; round < rounds; ++round) {
        {
            // The floor runs first each round, on its own fresh SQLite file.
            auto dir = bench::fresh_dir("floor");
            auto clients = prepare(dir);
            auto r = run_floor(dir / "tamsa.db", clients, seconds);
            print_row("sqlite-floor", 1, r);
            runs[{"sqlite-floor", 1}].push_back(r);
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        for (const auto& bin : services)
            for (const bool on_postgres : {false, true}) {
                const std::string name = bin.name + (on_postgres ? "/pg" : "/sqlite");
                auto dir = bench::fresh_dir("cloud");
                const std::string location = on_postgres ? postgres_database() : std::string{};
                auto clients = prepare(dir, location);
                {
                    nlohmann::json settings = nlohmann::json::object();
                    // Without database_url the service uses the SQLite file in its data directory.
                    if (on_postgres) settings["database_url"] = location;
                    bench::service_process svc{bin, dir, settings};
                    for (int n : levels) {
                        // Later levels update the same documents the earlier levels already wrote.
                        std::vector<client> subset(clients.begin(), clients.begin() + n);
                        auto r = run_level(svc.port(), subset, seconds);
                        print_row(name, n, r);
                        runs[{name, n}].push_back(r);
                    }
                }
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
    }

    // field is a pointer to a level_result member, passed as auto.
    auto med = [&](const std::string& name, int n, auto field) {
        std::vector<double> v;
        for (auto& r : runs[{name, n}]) v.push_back(r.*field);
        return bench::median(v);
    };
    // The floor's median throughput is the denominator of the last column.
    double floor = med("sqlite-floor", 1, &level_result::per_second);
    std::printf("\nmedian of %d round(s); floor: %.0f updates/s straight on SQLite (p99 %.2f ms)\n", rounds, floor,
                med("sqlite-floor", 1, &level_result::p99_ms));
    std::printf("%-12s %8s %12s %10s %10s %14s\n", "", "clients", "updates/s", "p50 ms", "p99 ms", "of the floor");
    for (const auto& bin : services)
        for (const char* backend : {"/sqlite", "/pg"})
            for (int n : levels) {
                const std::string name = bin.name + backend;
                double per_second = med(name, n, &level_result::per_second);
                // The column prints 0 when the floor is 0.
                std::printf("%-12s %8d %12.0f %10.2f %10.2f %13.2fx\n", name.c_str(), n, per_second,
                            med(name, n, &level_result::p50_ms), med(name, n, &level_result::p99_ms),
                            floor > 0 ? per_second / floor : 0.0);
            }
    return 0;
}
