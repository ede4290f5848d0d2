#include "chat/upstream_client.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "util/text.hpp"

namespace tamsa::chat {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

constexpr std::size_t k_error_body_limit = 64 * 1024;
constexpr std::size_t k_drain_limit = 16 * 1024;

ssl::context& tls_context() {
    // One context for the process: loading the system's trust store once is enough.
    static ssl::context ctx = [] {
        ssl::context c(ssl::context::tls_client);
        c.set_default_verify_paths();
        c.set_verify_mode(ssl::verify_peer);
        c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
        return c;
    }();
    return ctx;
}

using tls_stream = beast::ssl_stream<beast::tcp_stream>;

// An idle connection may have been closed by the upstream meanwhile: then it is readable (the
// end, or a TLS alert), while a live idle HTTP connection has nothing to read.
bool still_open(beast::tcp_stream& s) {
    char byte;
    ssize_t n = ::recv(s.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Idle upstream connections and TLS sessions of one event loop (an Asio service of its
// io_context, gone with it), kept for the next call to the same upstream: a relay then skips
// the name lookup, the connect and the handshake, and a new TLS connection resumes its session.
class connection_pool final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit connection_pool(asio::execution_context& c) : asio::execution_context::service(c) {}

    struct idle {
        std::unique_ptr<beast::tcp_stream> plain;
        std::unique_ptr<tls_stream> secure;
        std::chrono::steady_clock::time_point since;
        beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
    };

    // Made when the first connection is put back, so it shuts down before the sockets' service.
    static connection_pool* of(const asio::any_io_executor& ex, bool make) {
        auto& ctx = asio::query(ex, asio::execution::context);
        if (!make && !asio::has_service<connection_pool>(ctx)) return nullptr;
        return &asio::use_service<connection_pool>(ctx);
    }

    std::optional<idle> take(const std::string& key) {
        std::lock_guard lock{m_mutex};
        auto it = m_idle.find(key);
        while (it != m_idle.end() && !it->second.empty()) {
            idle c = std::move(it->second.back());
            it->second.pop_back();
            if (std::chrono::steady_clock::now() - c.since < k_idle_for && still_open(c.lowest())) return c;
        }
        return std::nullopt;
    }
    void put(const std::string& key, idle c) {
        c.since = std::chrono::steady_clock::now();
        std::lock_guard lock{m_mutex};
        auto& list = m_idle[key];
        if (list.size() >= k_max_idle) list.erase(list.begin());
        list.push_back(std::move(c));
    }
    std::shared_ptr<SSL_SESSION> session(const std::string& key) {
        std::lock_guard lock{m_mutex};
        auto it = m_sessions.find(key);
        return it == m_sessions.end() ? nullptr : it->second;
    }
    void keep_session(const std::string& key, SSL* ssl) {
        SSL_SESSION* got = SSL_get1_session(ssl);
        if (!got) return;
        std::shared_ptr<SSL_SESSION> kept(got, &SSL_SESSION_free);
        if (!SSL_SESSION_is_resumable(got)) return;
        std::lock_guard lock{m_mutex};
        m_sessions[key] = std::move(kept);
    }

private:
    static constexpr std::size_t k_max_idle = 64;  // per upstream and loop
    static constexpr auto k_idle_for = std::chrono::seconds(30);

    void shutdown() override {
        std::lock_guard lock{m_mutex};
        m_idle.clear();
        m_sessions.clear();
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<idle>> m_idle;
    std::map<std::string, std::shared_ptr<SSL_SESSION>> m_sessions;
};

}  // namespace

std::optional<upstream_target> parse_base_url(std::string_view url) {
    upstream_target t;
    if (url.substr(0, 7) == "http://") {
        url.remove_prefix(7);
    } else if (url.substr(0, 8) == "https://") {
        url.remove_prefix(8);
        t.tls = true;
    } else {
        return std::nullopt;
    }
    auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    if (authority.front() == '[') {  // [v6]:port
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        t.host = std::string(authority.substr(1, close - 1));
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        t.port = rest.empty() ? "" : std::string(rest.substr(1));
    } else {
        auto colon = authority.rfind(':');
        t.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) t.port = std::string(authority.substr(colon + 1));
    }
    if (t.host.empty()) return std::nullopt;
    if (t.port.empty()) t.port = t.tls ? "443" : "80";
    for (char c : t.port)
        if (c < '0' || c > '9') return std::nullopt;
    if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    t.base_path = std::string(util::trim_right(path, "/"));
    return t;
}

struct upstream_client::impl {
    impl(asio::any_io_executor ex, upstream_target t, std::string k, upstream_timeouts to)
        : executor(ex), target(std::move(t)), key(std::move(k)), timeouts(to) {}

    asio::any_io_executor executor;
    upstream_target target;
    std::string key;
    upstream_timeouts timeouts;
    bool cancelled = false;
    bool reusable = false;  // the last exchange left the connection ready for another request
    std::shared_ptr<tcp::resolver> resolver;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<tls_stream> secure;

    std::string pool_key() const { return (target.tls ? "https://" : "http://") + target.host + ":" + target.port; }

    beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }

    void cancel() {
        cancelled = true;
        if (resolver) resolver->cancel();
        close();
    }

    void close() {
        if (!plain && !secure) return;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    template <class Stream>
    asio::awaitable<upstream_result> exchange(Stream& stream, bhttp::request<bhttp::string_body>& req,
                                              chunk_handler& on_chunk) {
        upstream_result out;
        reusable = false;
        lowest().expires_after(timeouts.first_byte);
        if (auto [ec, n] = co_await bhttp::async_write(stream, req, use_tuple); ec) {
            out.error = ec;
            co_return out;
        }
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::buffer_body> parser;
        parser.body_limit(boost::none);
        if (auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple); ec) {
            out.error = ec;
            co_return out;
        }
        out.status = static_cast<int>(parser.get().result_int());
        const bool ok = out.status >= 200 && out.status < 300;
        char chunk[16 * 1024];
        // After the handler has had enough (the answer's end came), what little is left of the
        // body (its last chunk, usually there already) is read and dropped, so the connection
        // can serve the next call; more than a little, or a wait, and it is closed instead.
        bool draining = false;
        std::size_t drained = 0;
        while (!parser.is_done()) {
            parser.get().body().data = chunk;
            parser.get().body().size = sizeof chunk;
            lowest().expires_after(draining ? std::chrono::milliseconds(250) : timeouts.idle);
            auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, parser, use_tuple);
            if (ec == bhttp::error::need_buffer) ec = {};
            std::size_t got = sizeof chunk - parser.get().body().size;
            if (got > 0) {
                std::string_view bytes(chunk, got);
                if (draining) {
                    if ((drained += got) > k_drain_limit) co_return out;
                } else if (ok) {
                    draining = !co_await on_chunk(bytes);
                } else if (out.error_body.size() < k_error_body_limit) {
                    out.error_body.append(bytes.substr(0, k_error_body_limit - out.error_body.size()));
                }
            }
            if (ec) {
                if (!draining) out.error = ec;
                co_return out;
            }
        }
        out.complete = !draining;
        reusable = parser.keep_alive() && buffer.size() == 0;
        co_return out;
    }

    // A new connection: lookup, connect, TLS handshake (resuming a kept session).
    asio::awaitable<boost::system::error_code> open(connection_pool* pool) {
        // The lookup runs on asio's resolver thread; cancelling it ends the wait here at once.
        resolver = std::make_shared<tcp::resolver>(executor);
        bool resolve_expired = false;
        asio::steady_timer resolve_limit(executor, timeouts.resolve);
        resolve_limit.async_wait([weak = std::weak_ptr<tcp::resolver>(resolver), &resolve_expired](boost::system::error_code ec) {
            if (ec) return;
            if (auto r = weak.lock()) {
                resolve_expired = true;
                r->cancel();
            }
        });
        auto [rec, endpoints] = co_await resolver->async_resolve(target.host, target.port, use_tuple);
        resolve_limit.cancel();
        resolver.reset();  // the timer's handler can no longer reach resolve_expired
        if (rec || cancelled) co_return cancelled ? asio::error::operation_aborted : resolve_expired ? asio::error::timed_out : rec;

        std::shared_ptr<SSL_SESSION> session;
        if (target.tls) {
            secure = std::make_unique<tls_stream>(executor, tls_context());
            // Server name for virtual hosts, and the name the certificate must carry.
            if (!SSL_set_tlsext_host_name(secure->native_handle(), target.host.c_str()))
                co_return boost::system::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
            secure->set_verify_callback(ssl::host_name_verification(target.host));
            if (pool && (session = pool->session(pool_key()))) SSL_set_session(secure->native_handle(), session.get());
        } else {
            plain = std::make_unique<beast::tcp_stream>(executor);
        }
        lowest().expires_after(timeouts.connect);
        if (auto [ec, ep] = co_await lowest().async_connect(endpoints, use_tuple); ec || cancelled)
            co_return ec ? ec : asio::error::operation_aborted;
        // Requests go out in one piece anyway; no-delay keeps the TLS handshake's small records
        // from waiting on acknowledgements.
        beast::error_code nec;
        lowest().socket().set_option(tcp::no_delay(true), nec);
        if (secure) {
            if (auto [ec] = co_await secure->async_handshake(ssl::stream_base::client, use_tuple); ec || cancelled)
                co_return ec ? ec : asio::error::operation_aborted;
        }
        co_return boost::system::error_code{};
    }
};

upstream_client::upstream_client(asio::any_io_executor ex, upstream_target target, std::string key,
                                 upstream_timeouts timeouts)
    : m_impl(std::make_shared<impl>(ex, std::move(target), std::move(key), timeouts)) {}

upstream_client::~upstream_client() = default;

void upstream_client::cancel() { m_impl->cancel(); }

asio::awaitable<upstream_result> upstream_client::post_stream(std::string path, std::string body,
                                                              chunk_handler on_chunk) {
    return call(true, std::move(path), std::move(body), std::move(on_chunk));
}

asio::awaitable<upstream_result> upstream_client::get(std::string path, chunk_handler on_chunk) {
    return call(false, std::move(path), {}, std::move(on_chunk));
}

asio::awaitable<upstream_result> upstream_client::call(bool post, std::string path, std::string body,
                                                       chunk_handler on_chunk) {
    auto self = m_impl;  // keeps the connection alive while this call runs
    upstream_result out;
    auto finish = [&](upstream_result r) {
        r.cancelled = self->cancelled;
        r.timed_out = r.error == beast::error::timeout || r.error == asio::error::timed_out;
        return r;
    };
    if (self->cancelled) {
        out.error = asio::error::operation_aborted;
        co_return finish(out);
    }

    // An idle connection of this loop to the same upstream, else a new one.
    const std::string key = self->pool_key();
    bool reused = false;
    if (auto* pool = connection_pool::of(self->executor, false)) {
        if (auto idle = pool->take(key)) {
            self->plain = std::move(idle->plain);
            self->secure = std::move(idle->secure);
            reused = true;
        }
    }
    if (!reused) {
        if (auto ec = co_await self->open(connection_pool::of(self->executor, false))) {
            out.error = ec;
            co_return finish(out);
        }
    }

    bhttp::request<bhttp::string_body> req{post ? bhttp::verb::post : bhttp::verb::get, self->target.base_path + path, 11};
    req.set(bhttp::field::host, self->target.host);
    if (post) req.set(bhttp::field::content_type, "application/json");
    req.set(bhttp::field::accept, post ? "text/event-stream" : "application/json");
    req.set(bhttp::field::user_agent, "tamsa-service");
    if (!self->key.empty()) req.set(bhttp::field::authorization, "Bearer " + self->key);
    if (post) {
        req.body() = std::move(body);
        req.prepare_payload();
    }

    for (;;) {
        if (self->secure) out = co_await self->exchange(*self->secure, req, on_chunk);
        else out = co_await self->exchange(*self->plain, req, on_chunk);
        // The upstream closed the idle connection just as it was taken: nothing was answered,
        // so the request goes once more on a new connection.
        const bool closed_under_us = out.error == asio::error::eof || out.error == asio::error::connection_reset ||
                                     out.error == asio::error::broken_pipe || out.error == bhttp::error::end_of_stream ||
                                     out.error == ssl::error::stream_truncated;
        if (!reused || out.status != 0 || self->cancelled || !closed_under_us) break;
        reused = false;
        self->close();
        if (auto ec = co_await self->open(connection_pool::of(self->executor, false))) {
            out.error = ec;
            co_return finish(out);
        }
    }
    if (self->reusable && !self->cancelled) {
        // Back to this loop's idle connections for the next call.
        auto* pool = connection_pool::of(self->executor, true);
        if (self->secure) pool->keep_session(key, self->secure->native_handle());
        self->lowest().expires_never();
        pool->put(key, {std::move(self->plain), std::move(self->secure), {}});
    } else {
        self->close();
    }
    co_return finish(out);
}

}  // namespace tamsa::chat
