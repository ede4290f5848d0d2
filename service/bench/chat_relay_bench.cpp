// Added latency of the chat relay per piece: N concurrent streams read straight from a fake
// upstream, then the same N through tamsa-service's /ai. Each piece carries the time the
// upstream wrote it; the reader notes when it arrived. Prints p50/p99 for both and the ratio.
//
//   chat_relay_bench [streams=1000] [pieces=20] [gap_ms=50]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "chat/sse_parser.hpp"
#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/clock.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// The upstream: every request gets `pieces` chunks `gap` apart, each stamped with its send time.
asio::awaitable<void> upstream_session(tcp::socket s, int pieces, std::chrono::milliseconds gap) {
    std::string in;
    auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(in), "\r\n\r\n", use_tuple);
    if (ec) co_return;
    std::size_t length = 0;
    if (auto at = in.find("Content-Length: "); at != std::string::npos) length = std::stoul(in.substr(at + 16));
    if (in.size() - n < length) {
        std::string rest(length - (in.size() - n), '\0');
        co_await asio::async_read(s, asio::buffer(rest), use_tuple);
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(s, asio::buffer(head), use_tuple);
    asio::steady_timer timer(s.get_executor());
    auto send_chunk = [&](std::string data) -> asio::awaitable<bool> {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        std::string frame = size + data + "\r\n";
        auto [wec, wn] = co_await asio::async_write(s, asio::buffer(frame), use_tuple);
        co_return !wec;
    };
    for (int i = 0; i < pieces; ++i) {
        timer.expires_after(gap);
        co_await timer.async_wait(use_tuple);
        std::string data = "data: {\"choices\":[{\"delta\":{\"content\":\"t" + std::to_string(now_ns()) + ";\"}}]}\n\n";
        if (!co_await send_chunk(data)) co_return;
    }
    co_await send_chunk("data: [DONE]\n\n");
    co_await asio::async_write(s, asio::buffer(std::string("0\r\n\r\n")), use_tuple);
}

asio::awaitable<void> upstream_accept(tcp::acceptor& a, int pieces, std::chrono::milliseconds gap) {
    for (;;) {
        auto [ec, s] = co_await a.async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(a.get_executor(), upstream_session(std::move(s), pieces, gap), asio::detached);
    }
}

struct results {
    std::mutex m;
    std::vector<double> latencies_ms;
    std::atomic<int> finished{0}, failed{0};
};

asio::awaitable<void> reader(tcp::endpoint ep, std::string target, std::string body, bhttp::fields extra, results& out) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    if (auto [ec] = co_await stream.async_connect(ep, use_tuple); ec) {
        ++out.failed;
        co_return;
    }
    bhttp::request<bhttp::string_body> req{bhttp::verb::post, target, 11};
    for (const auto& f : extra) req.set(f.name_string(), f.value());
    req.set(bhttp::field::host, "127.0.0.1");
    req.set(bhttp::field::content_type, "application/json");
    req.body() = std::move(body);
    req.prepare_payload();
    if (auto [ec, n] = co_await bhttp::async_write(stream, req, use_tuple); ec) {
        ++out.failed;
        co_return;
    }
    std::vector<double> mine;
    bool done = false;
    tamsa::chat::sse_parser parser([&](tamsa::chat::sse_event&& ev) {
        auto now = now_ns();
        if (ev.data == "[DONE]") {
            done = true;
            return;
        }
        auto j = nlohmann::json::parse(ev.data, nullptr, false);
        if (j.is_discarded()) return;
        std::string c = j["choices"][0]["delta"].value("content", "");
        if (c.size() > 1 && c[0] == 't') mine.push_back((now - std::stoll(c.substr(1))) / 1e6);
    });
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::buffer_body> p;
    p.body_limit(boost::none);
    if (auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, p, use_tuple); ec) {
        ++out.failed;
        co_return;
    }
    char chunk[8192];
    while (!p.is_done()) {
        p.get().body().data = chunk;
        p.get().body().size = sizeof chunk;
        auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, p, use_tuple);
        if (ec == bhttp::error::need_buffer) ec = {};
        parser.feed(std::string_view(chunk, sizeof chunk - p.get().body().size));
        if (ec) break;
    }
    std::lock_guard lock(out.m);
    out.latencies_ms.insert(out.latencies_ms.end(), mine.begin(), mine.end());
    if (done) ++out.finished;
    else ++out.failed;
}

struct summary {
    double p50, p99, mean;
    int finished, failed;
    std::size_t samples;
};

summary run_readers(int streams, const std::function<void(asio::io_context&, results&)>& spawn_all) {
    results r;
    asio::io_context io;
    spawn_all(io, r);
    io.run();
    auto& v = r.latencies_ms;
    std::sort(v.begin(), v.end());
    auto pct = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
    double mean = 0;
    for (double x : v) mean += x;
    (void)streams;
    return {pct(0.50), pct(0.99), v.empty() ? 0 : mean / v.size(), r.finished.load(), r.failed.load(), v.size()};
}

void print(const char* name, const summary& s) {
    std::printf("%-22s p50 %8.3f ms   p99 %8.3f ms   mean %8.3f ms   streams ok %d failed %d   pieces %zu\n", name, s.p50,
                s.p99, s.mean, s.finished, s.failed, s.samples);
}

}  // namespace

int main(int argc, char** argv) {
    int streams = argc > 1 ? std::atoi(argv[1]) : 1000;
    int pieces = argc > 2 ? std::atoi(argv[2]) : 20;
    std::chrono::milliseconds gap{argc > 3 ? std::atoi(argv[3]) : 50};

    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    // Upstream on its own thread.
    asio::io_context up_io{1};
    tcp::acceptor up_acceptor(up_io, {asio::ip::make_address("127.0.0.1"), 0});
    up_acceptor.listen(4096);
    asio::co_spawn(up_io, upstream_accept(up_acceptor, pieces, gap), asio::detached);
    auto up_guard = asio::make_work_guard(up_io);
    std::thread up_thread([&] { up_io.run(); });
    tcp::endpoint up_ep = up_acceptor.local_endpoint();
    std::string up_url = "http://127.0.0.1:" + std::to_string(up_ep.port()) + "/v1";

    // The service on its own thread, as main.cpp builds it.
    auto dir = std::filesystem::temp_directory_path() / ("tamsa-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto settings = tamsa::config::load_from({{"dev", true}, {"data_dir", dir.string()}},
                                             [](const char*) -> std::optional<std::string> { return std::nullopt; });
    settings.upstream.url = up_url;
    settings.models = {{"bench", "Bench", "", true, "bench-upstream"}};
    asio::io_context svc_io{1};
    tamsa::storage::connection db{(dir / "tamsa.db").string()};
    tamsa::sessions::token_store tokens{db, settings.token_lifetime_ms};
    tamsa::app_context ctx{settings, db, tokens, svc_io};
    tamsa::http::router routes;
    tamsa::http::install_route_modules(routes, ctx);
    tamsa::http::server server{svc_io, routes};
    server.listen("127.0.0.1", 0);
    tcp::endpoint svc_ep{asio::ip::make_address("127.0.0.1"), server.port()};
    std::thread svc_thread([&] { svc_io.run(); });

    std::printf("chat relay: %d concurrent streams, %d pieces each, %lld ms apart\n", streams, pieces,
                static_cast<long long>(gap.count()));

    std::string up_body = R"({"model":"bench-upstream","stream":true,"messages":[{"role":"user","content":"q"}]})";
    auto direct = run_readers(streams, [&](asio::io_context& io, results& r) {
        for (int i = 0; i < streams; ++i)
            asio::co_spawn(io, reader(up_ep, "/v1/chat/completions", up_body, {}, r), asio::detached);
    });
    print("upstream alone", direct);

    auto relayed = run_readers(streams, [&](asio::io_context& io, results& r) {
        for (int i = 0; i < streams; ++i) {
            std::string num = std::to_string(tamsa::util::now_ms()) + ".bench" + std::to_string(10000 + i % 90000);
            nlohmann::json b = {{"messages", {{{"role", "user"}, {"content", "q"}}}},
                                {"model", "bench"},
                                {"id", "bench" + std::to_string(i)},
                                {"num", num},
                                {"token", tamsa::http::check::token_for(settings.client_key, num)}};
            std::string text = b.dump();
            bhttp::fields extra;
            extra.set("x-scf-vx", tamsa::http::check::scf_vx(settings.client_key, std::to_string(tamsa::util::now_ms()), text));
            asio::co_spawn(io, reader(svc_ep, "/ai", text, extra, r), asio::detached);
        }
    });
    print("through tamsa-service", relayed);
    if (direct.p50 > 0 && direct.p99 > 0)
        std::printf("ratio relayed/alone    p50 %.2fx   p99 %.2fx   added p50 %.3f ms   added p99 %.3f ms\n",
                    relayed.p50 / direct.p50, relayed.p99 / direct.p99, relayed.p50 - direct.p50, relayed.p99 - direct.p99);

    asio::post(svc_io, [&] { server.stop([&] { svc_io.stop(); }); });
    svc_thread.join();
    up_guard.reset();
    up_io.stop();
    up_thread.join();
    std::filesystem::remove_all(dir);
    return 0;
}
