#include "http/server.hpp"

#include <array>
#include <atomic>
#include <limits>
#include <iostream>
#include <list>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/router.hpp"
#include "storage/error.hpp"

namespace tamsa::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Errors that only mean the peer went away or we closed on purpose: not worth a log line.
bool harmless(const beast::error_code& ec) {
    return ec == asio::error::operation_aborted || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == beast::error::timeout || ec == bhttp::error::end_of_stream ||
           ec == asio::error::bad_descriptor;
}

void fail(const beast::error_code& ec, const char* what) {
    if (harmless(ec)) return;
    std::cerr << "tamsa-service: " << what << ": " << ec.message() << "\n";
}

response bad_request() { return json_error(400, "bad-request", "请求格式错误"); }
response body_too_large() { return json_error(413, "body-too-large", "请求体过大"); }

std::string status_line(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " +
           std::string{bhttp::obsolete_reason(static_cast<bhttp::status>(status))} + "\r\n";
}

// After refusing a request early, keep reading (and dropping) what the client still sends for
// a short while before closing. Closing with unread input makes the kernel send a reset, and
// the client would lose the error reply it has not read yet.
asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 64 * 1024> sink;
    std::size_t total = 0;
    stream.expires_after(std::chrono::seconds(3));
    while (total < 256 * 1024 * 1024) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
        if (rec) break;
        total += n;
    }
}

struct connection_entry {
    std::shared_ptr<beast::tcp_stream> stream;
    bool idle = true;
};

using request_parser = bhttp::request_parser<bhttp::string_body>;

// A request's share of the bodies buffered at once, given back when the request is done.
struct body_reservation {
    std::atomic<std::size_t>& total;
    std::size_t bytes = 0;
    ~body_reservation() { total -= bytes; }
};

// Answers a connection past the cap without reading its request.
asio::awaitable<void> turn_away_connection(tcp::socket socket, std::shared_ptr<std::atomic<std::size_t>> turning_away) {
    beast::tcp_stream stream{std::move(socket)};
    std::string body = busy_error().body;
    std::string out = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
    stream.expires_after(std::chrono::seconds(2));
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), use_tuple);
    if (!ec) {
        // Read what the client sent, briefly, so closing does not reset the reply away.
        beast::error_code sec;
        stream.socket().shutdown(tcp::socket::shutdown_send, sec);
        std::array<char, 4096> sink;
        for (int i = 0; i < 16; ++i) {
            auto [rec, rn] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
            if (rec) break;
        }
    }
    stream.close();
    --*turning_away;
}

}  // namespace

// What one event loop owns: touched on that loop's thread only.
struct loop_state {
    asio::io_context& io;
    std::list<connection_entry> connections;
};

struct server::impl : std::enable_shared_from_this<server::impl> {
    std::vector<std::unique_ptr<loop_state>> loops;
    const router& routes;
    server_options options;
    tcp::acceptor acceptor;  // on the first loop
    std::size_t next_loop = 0;  // the acceptor's own; it alone hands out connections
    // Shared by all loops.
    std::atomic<std::size_t> open{0};  // connections being served
    std::shared_ptr<std::atomic<std::size_t>> turning_away = std::make_shared<std::atomic<std::size_t>>(0);  // told `busy`
    std::atomic<std::size_t> body_bytes{0};  // request bodies reserved by open requests
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> loops_draining{0};
    std::uint16_t port = 0;

    impl(const std::vector<asio::io_context*>& l, const router& r, server_options o)
        : routes(r), options(o), acceptor(*l.at(0)) {
        for (auto* io : l) loops.push_back(std::make_unique<loop_state>(loop_state{*io, {}}));
    }

    asio::awaitable<void> do_listen();
    asio::awaitable<void> run_session(loop_state& loop, tcp::socket socket);
    // The requests of one connection, one after another, each in the steps below.
    asio::awaitable<void> serve(std::list<connection_entry>::iterator entry);
    // The request head; false (after a 431 or 400 where the client is still there) when none came.
    asio::awaitable<bool> read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer, request_parser& parser);
    // Whether the announced body may be read: within the route's limit, and with room among the
    // bodies buffered at once (reserved in `reserved`). The refusal otherwise.
    std::optional<response> admit_body(request_parser& parser, std::size_t limit, body_reservation& reserved);
    // The admitted body; false (after a 413 or 400 where the client is still there) when it
    // could not be read.
    asio::awaitable<bool> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer, request_parser& parser,
                                    const request& head);
    // Answers a request refused before its route ran, then closes.
    asio::awaitable<void> reply_and_close(beast::tcp_stream& stream, const request& head, response r);
    // The route's answer, written; false when the connection ends with it (a stream, a failure,
    // no keep-alive).
    asio::awaitable<bool> answer(const std::shared_ptr<beast::tcp_stream>& stream, request req, bool keep_alive);
    asio::awaitable<void> drain(loop_state& loop, std::shared_ptr<std::function<void()>> done);
};

// ---- server-sent events over the socket

namespace {

class socket_event_stream final : public event_stream {
public:
    socket_event_stream(std::shared_ptr<beast::tcp_stream> s, const server_options& o, const std::atomic<bool>& stopping)
        : m_stream(std::move(s)), m_options(o), m_stopping(stopping), m_gone(std::make_shared<gone_state>()) {}

    bool closed() const override { return m_gone->gone || m_stopping; }
    void on_client_gone(std::function<void()> f) override { m_gone->on_gone = std::move(f); }

    asio::awaitable<bool> flush() override {
        if (closed()) co_return false;
        std::string out;
        if (!m_started) {
            m_started = true;
            out = status_line(200);
            header_map h = headers();
            h.insert_or_assign("Content-Type", "text/event-stream; charset=utf-8");
            h.insert_or_assign("Cache-Control", "no-cache");
            h.insert_or_assign("X-Accel-Buffering", "no");
            h.insert_or_assign("Connection", "close");
            for (auto& [k, v] : h) out += k + ": " + v + "\r\n";
            out += "\r\n";
            watch_for_close();
        }
        out += take_pending();
        if (out.empty()) co_return true;
        m_stream->expires_after(m_options.write_timeout);
        auto [ec, n] = co_await asio::async_write(*m_stream, asio::buffer(out), use_tuple);
        m_stream->expires_never();
        if (ec) {
            m_gone->set();
            fail(ec, "stream write");
        }
        co_return !closed();
    }

private:
    // Shared with the wait below, which may end after this stream.
    struct gone_state {
        bool gone = false;
        std::function<void()> on_gone;
        void set() {
            gone = true;
            if (auto f = std::exchange(on_gone, {})) f();
        }
    };

    // A client that goes away closes its socket; a pending wait for readability then completes
    // with nothing to read. Noticing it here lets a handler stop its upstream call early.
    void watch_for_close() {
        auto stream = m_stream;
        auto gone = m_gone;
        stream->socket().async_wait(tcp::socket::wait_read, [stream, gone](const beast::error_code& ec) {
            if (ec == asio::error::operation_aborted) return;
            beast::error_code ignored;
            if (ec || stream->socket().available(ignored) == 0) gone->set();
        });
    }

    std::shared_ptr<beast::tcp_stream> m_stream;
    const server_options& m_options;
    const std::atomic<bool>& m_stopping;
    std::shared_ptr<gone_state> m_gone;
};

request to_request(const bhttp::request<bhttp::string_body>& in, const tcp::endpoint& remote) {
    header_map headers;
    for (auto& f : in) {
        auto [it, inserted] = headers.emplace(std::string{f.name_string()}, std::string{f.value()});
        if (!inserted) it->second += ", " + std::string{f.value()};
    }
    request r = request::make(std::string{in.method_string()}, std::string{in.target()}, {}, std::move(headers));
    r.remote_address = remote.address().to_string();
    return r;
}

// Whatever way a session ends (a reply, an error, an exception), its socket closes and it
// leaves the list, so the connection cap only counts live connections.
struct session_cleanup {
    std::list<connection_entry>& list;
    std::list<connection_entry>::iterator entry;
    std::atomic<std::size_t>& open;
    ~session_cleanup() {
        beast::error_code ec;
        entry->stream->socket().shutdown(tcp::socket::shutdown_send, ec);
        entry->stream->socket().close(ec);
        list.erase(entry);
        --open;
    }
};

asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, const response& res, bool head_only,
                                                  bool keep_alive, const server_options& o) {
    stream.expires_after(o.write_timeout);
    if (head_only) {
        bhttp::response<bhttp::empty_body> out{static_cast<bhttp::status>(res.status), 11};
        for (auto& [k, v] : res.headers) out.set(k, v);
        out.content_length(res.body.size());
        out.keep_alive(keep_alive);
        auto [ec, n] = co_await bhttp::async_write(stream, out, use_tuple);
        co_return ec;
    }
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), 11};
    for (auto& [k, v] : res.headers) out.set(k, v);
    out.body() = res.body;
    out.keep_alive(keep_alive);
    out.prepare_payload();
    auto [ec, n] = co_await bhttp::async_write(stream, out, use_tuple);
    co_return ec;
}

}  // namespace

asio::awaitable<void> server::impl::run_session(loop_state& loop, tcp::socket socket) {
    auto self = shared_from_this();
    // Small SSE pieces and replies go out at once instead of waiting for more to send.
    beast::error_code nec;
    socket.set_option(tcp::no_delay(true), nec);
    loop.connections.push_back({std::make_shared<beast::tcp_stream>(std::move(socket)), true});
    auto entry = std::prev(loop.connections.end());
    session_cleanup cleanup{loop.connections, entry, open};
    try {
        co_await serve(entry);
    } catch (const std::exception& e) {
        std::cerr << "tamsa-service: connection: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "tamsa-service: connection: unknown exception\n";
    }
}

asio::awaitable<void> server::impl::serve(std::list<connection_entry>::iterator entry) {
    auto stream = entry->stream;
    beast::flat_buffer buffer;
    beast::error_code ec;
    tcp::endpoint remote = stream->socket().remote_endpoint(ec);

    while (!stopping) {
        entry->idle = true;
        request_parser parser;
        bool got_head = co_await read_head(*stream, buffer, parser);
        entry->idle = false;
        if (!got_head) break;

        // The head alone (no body yet) decides the route's limit, e.g. by who is calling.
        request head = to_request(parser.get(), remote);
        body_reservation reserved{body_bytes, 0};
        std::optional<response> refusal;
        try {
            // May look up the caller's token.
            refusal = admit_body(parser, co_await routes.body_limit(head), reserved);
        } catch (const storage::error& e) {
            refusal = storage_failure(e);
        }
        if (refusal) {
            co_await reply_and_close(*stream, head, std::move(*refusal));
            break;
        }
        if (!co_await read_body(*stream, buffer, parser, head)) break;
        stream->expires_never();

        // The head's request goes on with its body, and with the caller the limit looked up.
        auto msg = parser.release();
        head.body = std::move(msg.body());
        if (!co_await answer(stream, std::move(head), msg.keep_alive())) break;
    }
}

asio::awaitable<bool> server::impl::read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              request_parser& parser) {
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    // The route's own limit is set once the head names the route; until then the parser must
    // not reject a large Content-Length by itself.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(options.read_timeout);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
    if (!ec) co_return true;
    if (ec == bhttp::error::header_limit) {
        co_await write_response(stream, json_error(431, "header-too-large", "请求头过大"), false, false, options);
    } else if (ec != bhttp::error::end_of_stream && !harmless(ec)) {
        co_await write_response(stream, bad_request(), false, false, options);
    }
    fail(ec, "read header");
    co_return false;
}

std::optional<response> server::impl::admit_body(request_parser& parser, std::size_t limit, body_reservation& reserved) {
    parser.body_limit(limit);
    auto len = parser.content_length();
    if (len && *len > limit) return body_too_large();
    // A chunked body may grow to the limit, so it reserves that much.
    std::size_t need = len ? static_cast<std::size_t>(*len) : limit;
    std::size_t before = body_bytes.load();
    do {
        if (need > options.max_body_memory - std::min(before, options.max_body_memory)) return busy_error();
    } while (!body_bytes.compare_exchange_weak(before, before + need));
    reserved.bytes = need;
    return std::nullopt;
}

asio::awaitable<bool> server::impl::read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              request_parser& parser, const request& head) {
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(cont), use_tuple);
    }
    auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
    if (!ec) co_return true;
    if (ec == bhttp::error::body_limit) co_await reply_and_close(stream, head, body_too_large());
    else if (!harmless(ec)) co_await reply_and_close(stream, head, bad_request());
    fail(ec, "read body");
    co_return false;
}

asio::awaitable<void> server::impl::reply_and_close(beast::tcp_stream& stream, const request& head, response r) {
    // Refusals before the route ran still carry CORS, so the page can read the error.
    for (auto& [k, v] : routes.cors_headers(head)) r.headers.insert_or_assign(k, v);
    co_await write_response(stream, r, false, false, options);
    co_await linger_close(stream);
}

asio::awaitable<bool> server::impl::answer(const std::shared_ptr<beast::tcp_stream>& stream, request req,
                                           bool keep_alive) {
    socket_event_stream events{stream, options, stopping};
    std::optional<response> res;
    bool threw = false;
    try {
        res = co_await routes.handle(req, events);
    } catch (...) {
        // The router turns std::exceptions into replies; anything else still gets one.
        threw = true;
    }
    if (threw) {
        if (events.started()) co_return false;
        res = internal_error();
        keep_alive = false;
    }
    if (!res) co_return false;  // a stream: its connection closes when it ends
    keep_alive = keep_alive && !stopping;
    auto ec = co_await write_response(*stream, *res, req.method == "HEAD", keep_alive, options);
    if (ec) {
        fail(ec, "write");
        co_return false;
    }
    co_return keep_alive;
}

asio::awaitable<void> server::impl::do_listen() {
    auto self = shared_from_this();
    while (acceptor.is_open()) {
        loop_state& target = *loops[next_loop];
        // The socket belongs to the loop that will serve it.
        auto [ec, socket] = co_await acceptor.async_accept(target.io, use_tuple);
        if (ec) {
            if (ec == asio::error::operation_aborted) break;
            fail(ec, "accept");
            // Out of descriptors and the like: pause instead of spinning.
            asio::steady_timer t{acceptor.get_executor(), std::chrono::milliseconds(100)};
            co_await t.async_wait(use_tuple);
            continue;
        }
        if (stopping) break;
        next_loop = (next_loop + 1) % loops.size();
        if (open >= options.max_connections) {
            // Telling them costs a little too: a flood past that is just closed.
            if (*turning_away < 64) {
                ++*turning_away;
                asio::co_spawn(target.io, turn_away_connection(std::move(socket), turning_away), asio::detached);
            }
            continue;
        }
        ++open;
        asio::co_spawn(target.io, run_session(target, std::move(socket)), asio::detached);
    }
}

// Runs on `loop`; the last loop to finish calls `done`.
asio::awaitable<void> server::impl::drain(loop_state& loop, std::shared_ptr<std::function<void()>> done) {
    auto self = shared_from_this();
    auto deadline = std::chrono::steady_clock::now() + options.drain_timeout;
    asio::steady_timer t{loop.io};
    while (!loop.connections.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto& c : loop.connections)
            if (c.idle) c.stream->cancel();
        t.expires_after(std::chrono::milliseconds(20));
        co_await t.async_wait(use_tuple);
    }
    for (auto& c : loop.connections) c.stream->cancel();
    if (--loops_draining == 0) (*done)();
}

server::server(asio::io_context& io, const router& routes, server_options o)
    : server(std::vector<asio::io_context*>{&io}, routes, o) {}

server::server(std::vector<asio::io_context*> loops, const router& routes, server_options o)
    : m(std::make_shared<impl>(loops, routes, o)) {}

server::~server() {
    beast::error_code ec;
    m->acceptor.close(ec);
}

void server::listen(const std::string& host, std::uint16_t port) {
    tcp::endpoint ep{asio::ip::make_address(host), port};
    m->acceptor.open(ep.protocol());
    m->acceptor.set_option(asio::socket_base::reuse_address(true));
    m->acceptor.bind(ep);
    m->acceptor.listen(asio::socket_base::max_listen_connections);
    m->port = m->acceptor.local_endpoint().port();
    asio::co_spawn(m->acceptor.get_executor(), m->do_listen(), asio::detached);
}

std::uint16_t server::port() const { return m->port; }

bool server::stopping() const { return m->stopping; }

std::size_t server::open_connections() const { return m->open; }

void server::stop(std::function<void()> done) {
    if (m->stopping.exchange(true)) return;
    beast::error_code ec;
    m->acceptor.close(ec);
    m->loops_draining = m->loops.size();
    auto shared_done = std::make_shared<std::function<void()>>(std::move(done));
    for (auto& loop : m->loops) asio::co_spawn(loop->io, m->drain(*loop, shared_done), asio::detached);
}

}  // namespace tamsa::http
