// Added latency of the chat relay per piece: N concurrent streams read straight from a fake
// upstream, then the same N through each tamsa-service binary's /ai, side by side, round after
// round. Each piece carries the time the upstream wrote it; the reader notes when it arrived.
// Streams start spread over `stagger_ms`. With `mixed`, 16 clients keep writing conversation
// documents and two keep signing in while the relayed streams run.
//
//   chat_relay_bench [streams=1000] [pieces=20] [gap_ms=50] [stagger_ms=gap] [rounds=1] [mixed]
//                    [--service NAME=BINARY]...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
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

#include "accounts/account_store.hpp"
#include "accounts/credentials.hpp"
#include "bench_service.hpp"
#include "chat/sse_parser.hpp"
#include "cloud/document_store.hpp"
#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/clock.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
// Each awaited operation yields its error code in a tuple instead of throwing, so a broken stream
// is counted by the coroutine itself rather than escaping a detached coroutine.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Stamps and arrival times come from this one process's steady clock, so their difference is a
// real interval even though the stamp travels through the service as text.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// The upstream: every request gets `pieces` chunks `gap` apart, each stamped with its send time.
asio::awaitable<void> upstream_session(tcp::socket s, int pieces, std::chrono::milliseconds gap) {
    // n is the length up to and including the blank line, so in.size() - n is the part of the body
    // already pulled in with the headers.
    std::string in;
    auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(in), "\r\n\r\n", use_tuple);
    if (ec) co_return;
    std::size_t length = 0;
    // When the header is not present in exactly this spelling, length stays 0 and no body is read.
    if (auto at = in.find("Content-Length: "); at != std::string::npos) length = std::stoul(in.substr(at + 16));
    // The rest of the body is read before replying. Example: Content-Length 80, 150 header bytes
    // and 30 body bytes buffered gives 180 - 150 = 30 < 80, so 50 more bytes are read.
    if (in.size() - n < length) {
        std::string rest(length - (in.size() - n), '\0');
        co_await asio::async_read(s, asio::buffer(rest), use_tuple);
    }
    // The reply is chunked with no length and closes after the last chunk, so the client's parser
    // decodes the framing and the stream ends with the socket.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(s, asio::buffer(head), use_tuple);
    asio::steady_timer timer(s.get_executor());
    // Frames one chunk as hex size, CRLF, data, CRLF; the 14-byte "data: [DONE]\n\n" becomes
    // "e\r\n" + data + "\r\n". It returns false on a write error so the session stops once the
    // reader has gone; it captures s by reference and is only awaited here.
    auto send_chunk = [&](std::string data) -> asio::awaitable<bool> {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        std::string frame = size + data + "\r\n";
        auto [wec, wn] = co_await asio::async_write(s, asio::buffer(frame), use_tuple);
        co_return !wec;
    };
    // The wait comes before each piece, so a stream lasts about pieces × gap, and the stamp is
    // taken after the timer fires so timer lateness never shows as relay latency.
    for (int i = 0; i < pieces; ++i) {
        timer.expires_after(gap);
        co_await timer.async_wait(use_tuple);
        // The content is "t<ns>;": the reader drops the leading 't' and std::stoll stops at ';'.
        std::string data = "data: {\"choices\":[{\"delta\":{\"content\":\"t" + std::to_string(now_ns()) + ";\"}}]}\n\n";
        if (!co_await send_chunk(data)) co_return;
    }
    // The [DONE] event is what the reader counts as a finished stream; the zero-size chunk then
    // ends the chunked body.
    co_await send_chunk("data: [DONE]\n\n");
    co_await asio::async_write(s, asio::buffer(std::string("0\r\n\r\n")), use_tuple);
}

// Accepts until accept reports an error; each connection gets its own detached session on the same
// single-threaded context.
asio::awaitable<void> upstream_accept(tcp::acceptor& a, int pieces, std::chrono::milliseconds gap) {
    for (;;) {
        auto [ec, s] = co_await a.async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(a.get_executor(), upstream_session(std::move(s), pieces, gap), asio::detached);
    }
}

// Shared by all readers of one run; each reader adds its samples once, at its end, under m, and
// bumps exactly one of finished or failed after it has connected.
struct results {
    std::mutex m;
    std::vector<double> latencies_ms;
    std::atomic<int> finished{0}, failed{0};
};

// One stream: wait its stagger delay, connect, POST, then decode the SSE body and record arrival
// minus stamp for every stamped piece.
asio::awaitable<void> reader(std::chrono::microseconds delay, tcp::endpoint ep, std::string target, std::string body,
                             bhttp::fields extra, results& out) {
    asio::steady_timer start(co_await asio::this_coro::executor, delay);
    co_await start.async_wait(use_tuple);
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    if (auto [ec] = co_await stream.async_connect(ep, use_tuple); ec) {
        ++out.failed;
        co_return;
    }
    bhttp::request<bhttp::string_body> req{bhttp::verb::post, target, 11};
    // Extra headers go in first, so the host and content type set next take precedence over any of
    // the same name.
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
    // The arrival time is taken when the parser completes an event, so several events in one read
    // share nearly the same time. Bodies that are not JSON, and content without the 't' prefix,
    // add no sample.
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
    // buffer_body lets each read land in the fixed chunk array below; lifting the body limit keeps
    // a long stream from being cut off by Beast's default.
    bhttp::response_parser<bhttp::buffer_body> p;
    p.body_limit(boost::none);
    if (auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, p, use_tuple); ec) {
        ++out.failed;
        co_return;
    }
    char chunk[8192];
    // Before each read the body points at the whole array; afterwards size is the space left, so
    // the bytes written are sizeof chunk minus size (300 bytes read leaves 7892). need_buffer only
    // means the array filled up, not a failure.
    while (!p.is_done()) {
        p.get().body().data = chunk;
        p.get().body().size = sizeof chunk;
        auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, p, use_tuple);
        if (ec == bhttp::error::need_buffer) ec = {};
        parser.feed(std::string_view(chunk, sizeof chunk - p.get().body().size));
        // Bytes read alongside an error, such as end of stream, are fed before leaving the loop.
        if (ec) break;
    }
    // Samples from a stream that never saw [DONE] are still kept, though the stream counts as
    // failed.
    std::lock_guard lock(out.m);
    out.latencies_ms.insert(out.latencies_ms.end(), mine.begin(), mine.end());
    if (done) ++out.finished;
    else ++out.failed;
}

// Figures of one run over all of its streams.
struct summary {
    double p50, p99, mean;
    int finished, failed;
    std::size_t samples;
};

// Each run gets a fresh io_context that runs on the calling thread until every spawned reader
// returns, so all streams of a run share one thread. pct picks index floor(q·size), clamped: with
// 20,000 samples p99 is element 19,800.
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

// One line per run; pieces is the count of latency samples, not pieces per stream.
void print(const char* name, const summary& s) {
    std::printf("%-22s p50 %8.3f ms   p99 %8.3f ms   mean %8.3f ms   streams ok %d failed %d   pieces %zu\n", name, s.p50,
                s.p99, s.mean, s.finished, s.failed, s.samples);
}

// The other work of a busy service: conversation writers and sign-ins, each a blocking client
// on a thread of its own, from construction to destruction.
class mixed_load {
public:
    // The bearer token and document id one writer updates.
    struct peer {
        std::string token, doc;
    };
    // These counts match the mixed-load text main prints.
    static constexpr int writers = 16, signers = 2;
    static constexpr const char* password = "bench-Passw0rd";

    // Users, tokens, documents and sign-in accounts, written before the service starts.
    static std::vector<peer> prepare(tamsa::storage::connection& db, std::int64_t token_lifetime_ms) {
        // Each writer gets a token and its own conversation document, so writers never update the
        // same document.
        tamsa::sessions::token_store tokens{db, token_lifetime_ms};
        tamsa::cloud::document_store docs{db};
        std::vector<peer> out;
        for (int i = 0; i < writers; ++i) {
            std::string uid = "benchWriter" + std::to_string(i);
            out.push_back({tokens.issue(uid).token, docs.add(tamsa::cloud::user_record, uid, conversation(0))});
        }
        tamsa::accounts::account_store accounts{db};
        std::string hash = tamsa::accounts::hash_password(password);
        for (int i = 0; i < signers; ++i) accounts.create(email(i), hash, "", "bench", tamsa::util::now_ms());
        return out;
    }

    // Threads start at once, one per peer plus one per signer, and capture this; the object must
    // stay where it was built, which emplacing into the optional in main ensures.
    mixed_load(std::uint16_t port, const std::vector<peer>& peers) {
        tcp::endpoint ep{asio::ip::make_address("127.0.0.1"), port};
        for (const auto& p : peers)
            m_threads.emplace_back([this, ep, p] {
                // turn grows each pass, so every update stores a different updata_time.
                for (int turn = 1; !m_stop; ++turn) {
                    nlohmann::json body = {{"collection", "User-Record"}, {"action", "update"}, {"doc", p.doc},
                                           {"data", conversation(turn)}};
                    post(ep, "/cloud/db", body.dump(), p.token, m_writes);
                }
            });
        // Sign-ins carry no token and use the emails and password written by prepare.
        for (int i = 0; i < signers; ++i)
            m_threads.emplace_back([this, ep, i] {
                while (!m_stop) {
                    nlohmann::json body = {{"email", email(i)}, {"password", password}};
                    post(ep, "/cloud/object/uni-id-co/login", body.dump(), "", m_sign_ins);
                }
            });
    }
    // Each thread notices m_stop only after its request in flight returns, so destruction waits
    // for those requests; main destroys this before the service process.
    ~mixed_load() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }
    // Counters read atomically; the values may be mid-update while threads run.
    void print() const {
        std::printf("%-22s conversation writes %ld, sign-ins %ld, failed %ld\n", "  mixed load", m_writes.load(),
                    m_sign_ins.load(), m_failed.load());
    }

private:
    // The same address is used by prepare and by the sign-in loop, so logins match the created
    // accounts.
    static std::string email(int i) { return "bench" + std::to_string(i) + "@example.com"; }

    // One request per connection keeps each writer simple; the service's keep-alive is not
    // what this measures.
    void post(const tcp::endpoint& ep, const std::string& target, std::string body, const std::string& token,
              std::atomic<long>& counter) {
        // A fresh io_context and connection per request; a refused connection, a read error or any
        // non-200 reply counts as failed.
        try {
            asio::io_context io;
            beast::tcp_stream stream{io};
            stream.connect(ep);
            bhttp::request<bhttp::string_body> req{bhttp::verb::post, target, 11};
            req.set(bhttp::field::host, "127.0.0.1");
            req.set(bhttp::field::content_type, "application/json");
            if (!token.empty()) req.set(bhttp::field::authorization, "Bearer " + token);
            req.body() = std::move(body);
            req.prepare_payload();
            bhttp::write(stream, req);
            beast::flat_buffer buf;
            bhttp::response<bhttp::string_body> res;
            bhttp::read(stream, buf, res);
            if (res.result_int() == 200) ++counter;
            else ++m_failed;
        } catch (const std::exception&) {
            ++m_failed;
        }
    }

    // Twenty entries of a 400-character answer each, the same size every turn; only updata_time
    // changes.
    static nlohmann::json conversation(int turn) {
        nlohmann::json record = nlohmann::json::array();
        for (int i = 0; i < 20; ++i)
            record.push_back({{"user", "问题 " + std::to_string(i)}, {"ai", std::string(400, 'a')}, {"id", "m" + std::to_string(i)}});
        return {{"name", "会话"}, {"record", record}, {"updata_time", turn}};
    }

    // Read by the client threads on every loop; set only by the destructor.
    std::atomic<bool> m_stop{false};
    // Atomic because several client threads increment them at once.
    std::atomic<long> m_writes{0}, m_sign_ins{0}, m_failed{0};
    std::vector<std::thread> m_threads;
};

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each row appear as printed, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The service pairs leave argv first, so positional numbers are counted among what is left.
    auto services = tamsa::bench::take_service_args(argc, argv);
    // mixed is recognised only as the last argument and is hidden by shrinking argc: "500 mixed"
    // gives argc 2 and streams 500.
    bool mixed = argc > 1 && std::string(argv[argc - 1]) == "mixed";
    if (mixed) --argc;
    // std::atoi gives 0 for text that is not a number; stagger defaults to the gap.
    int streams = argc > 1 ? std::atoi(argv[1]) : 1000;
    int pieces = argc > 2 ? std::atoi(argv[2]) : 20;
    std::chrono::milliseconds gap{argc > 3 ? std::atoi(argv[3]) : 50};
    std::chrono::milliseconds stagger{argc > 4 ? std::atoi(argv[4]) : static_cast<int>(gap.count())};
    int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;

    // Raise the soft open-file limit to the hard limit: each stream holds a client socket here
    // and, when direct, an accepted upstream socket as well. Failures are ignored.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    // Upstream on its own thread.
    asio::io_context up_io{1};
    // Port 0 lets the system choose a free port, read back below.
    tcp::acceptor up_acceptor(up_io, {asio::ip::make_address("127.0.0.1"), 0});
    // A deep backlog holds a burst of connects from a thousand streams.
    up_acceptor.listen(4096);
    asio::co_spawn(up_io, upstream_accept(up_acceptor, pieces, gap), asio::detached);
    auto up_guard = asio::make_work_guard(up_io);
    std::thread up_thread([&] { up_io.run(); });
    tcp::endpoint up_ep = up_acceptor.local_endpoint();
    // The service forwards model "bench" to this upstream as "bench-upstream".
    nlohmann::json service_settings = {
        {"upstream", {{"url", "http://127.0.0.1:" + std::to_string(up_ep.port()) + "/v1"}}},
        {"models", {{{"val", "bench"}, {"name", "Bench"}, {"upstream_model", "bench-upstream"}}}},
        // 1,000 streams and the mixed load's clients are close to the default cap of 1,024; a
        // busy refusal of a writer would be counted as a failure of the service.
        {"max_connections", 4096},
    };
    // The client key from default dev settings with no environment variables consulted; the
    // service also runs with dev on.
    auto client_key = tamsa::config::load_from({{"dev", true}}, [](const char*) -> std::optional<std::string> {
                          return std::nullopt;
                      }).client_key;

    std::printf("chat relay: %d concurrent streams, %d pieces each, %lld ms apart, started over %lld ms, %d round(s)%s, "
                "%u cores\n",
                streams, pieces, static_cast<long long>(gap.count()), static_cast<long long>(stagger.count()), rounds,
                mixed ? ", with 16 conversation writers and 2 sign-in clients" : "", std::thread::hardware_concurrency());
    // Delay of stream i is stagger·i/streams: stagger 50 ms, 1000 streams, i = 500 gives 25,000
    // µs. max(1, …) avoids dividing by zero for 0 streams.
    auto delay = [&](int i) {
        return std::chrono::microseconds(std::chrono::duration_cast<std::chrono::microseconds>(stagger).count() * i /
                                         std::max(1, streams));
    };

    // Per-round summaries keyed by row name, for the medians at the end.
    std::map<std::string, std::vector<summary>> runs;
    std::string up_body = R"({"model":"bench-upstream","stream":true,"messages":[{"role":"user","content":"q"}]})";
    for (int round = 0; round < rounds; ++round) {
        // The baseline of a round: the same readers straight against the upstream.
        auto direct = run_readers(streams, [&](asio::io_context& io, results& r) {
            for (int i = 0; i < streams; ++i)
                asio::co_spawn(io, reader(delay(i), up_ep, "/v1/chat/completions", up_body, {}, r), asio::detached);
        });
        print("upstream alone", direct);
        runs["upstream alone"].push_back(direct);

        for (const auto& bin : services) {
            // A fresh data directory per binary per round, so no run sees another's data.
            auto dir = tamsa::bench::fresh_dir("relay");
            std::vector<mixed_load::peer> peers;
            if (mixed) {
                // The connection closes at the end of this block, before the service opens the
                // same file.
                tamsa::storage::connection db{(dir / "tamsa.db").string()};
                peers = mixed_load::prepare(db, 24LL * 3600 * 1000);
            }
            {
                tamsa::bench::service_process svc{bin, dir, service_settings};
                tcp::endpoint svc_ep{asio::ip::make_address("127.0.0.1"), svc.port()};
                // Declared after svc so it is destroyed first: clients stop before the service
                // gets SIGTERM.
                std::optional<mixed_load> load;
                if (mixed) load.emplace(svc.port(), peers);
                auto relayed = run_readers(streams, [&](asio::io_context& io, results& r) {
                    for (int i = 0; i < streams; ++i) {
                        // num is distinct per stream for fewer than 90,000 streams; the request
                        // token and the x-scf-vx header are both derived from client_key.
                        std::string num = std::to_string(tamsa::util::now_ms()) + ".bench" + std::to_string(10000 + i % 90000);
                        nlohmann::json b = {{"messages", {{{"role", "user"}, {"content", "q"}}}},
                                            {"model", "bench"},
                                            {"id", "bench" + std::to_string(i)},
                                            {"num", num},
                                            {"token", tamsa::http::check::token_for(client_key, num)}};
                        std::string text = b.dump();
                        bhttp::fields extra;
                        extra.set("x-scf-vx", tamsa::http::check::scf_vx(client_key, std::to_string(tamsa::util::now_ms()), text));
                        asio::co_spawn(io, reader(delay(i), svc_ep, "/ai", text, extra, r), asio::detached);
                    }
                });
                print(bin.name.c_str(), relayed);
                if (load) load->print();
                runs[bin.name].push_back(relayed);
            }
            // A directory that cannot be removed is left without ending the run.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

    // field is a pointer to a summary member, so one helper gives the median of any figure over
    // the rounds.
    auto med = [&](const std::string& name, double summary::*field) {
        std::vector<double> v;
        for (auto& s : runs[name]) v.push_back(s.*field);
        return tamsa::bench::median(v);
    };
    // Ratios print 0 when the baseline is 0.
    double alone50 = med("upstream alone", &summary::p50), alone99 = med("upstream alone", &summary::p99);
    std::printf("\nmedian of %d round(s): upstream alone p50 %.3f ms p99 %.3f ms\n", rounds, alone50, alone99);
    for (const auto& bin : services) {
        double p50 = med(bin.name, &summary::p50), p99 = med(bin.name, &summary::p99);
        std::printf("%-22s p50 %8.3f ms   p99 %8.3f ms   ratio p50 %.2fx p99 %.2fx   added p50 %.3f ms p99 %.3f ms\n",
                    bin.name.c_str(), p50, p99, alone50 > 0 ? p50 / alone50 : 0.0, alone99 > 0 ? p99 / alone99 : 0.0,
                    p50 - alone50, p99 - alone99);
    }
    // The accept loop never ends on its own, so the context is stopped outright before joining its
    // thread.
    up_guard.reset();
    up_io.stop();
    up_thread.join();
    return 0;
}
