#include "chat/upstream_client.hpp"

#include <boost/asio/as_tuple.hpp>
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
    std::shared_ptr<tcp::resolver> resolver;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;

    beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }

    void cancel() {
        cancelled = true;
        if (resolver) resolver->cancel();
        if (plain || secure) {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
            lowest().close();
        }
    }

    template <class Stream>
    asio::awaitable<upstream_result> exchange(Stream& stream, bhttp::request<bhttp::string_body>& req,
                                              chunk_handler& on_chunk) {
        upstream_result out;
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
        while (!parser.is_done()) {
            parser.get().body().data = chunk;
            parser.get().body().size = sizeof chunk;
            lowest().expires_after(timeouts.idle);
            auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, parser, use_tuple);
            if (ec == bhttp::error::need_buffer) ec = {};
            std::size_t got = sizeof chunk - parser.get().body().size;
            if (got > 0) {
                std::string_view bytes(chunk, got);
                if (ok) {
                    if (!co_await on_chunk(bytes)) co_return out;
                } else if (out.error_body.size() < k_error_body_limit) {
                    out.error_body.append(bytes.substr(0, k_error_body_limit - out.error_body.size()));
                }
            }
            if (ec) {
                out.error = ec;
                co_return out;
            }
        }
        out.complete = true;
        co_return out;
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

    // The lookup runs on asio's resolver thread; cancelling it ends the wait here at once.
    self->resolver = std::make_shared<tcp::resolver>(self->executor);
    bool resolve_expired = false;
    asio::steady_timer resolve_limit(self->executor, self->timeouts.resolve);
    resolve_limit.async_wait([weak = std::weak_ptr<tcp::resolver>(self->resolver), &resolve_expired](boost::system::error_code ec) {
        if (ec) return;
        if (auto r = weak.lock()) {
            resolve_expired = true;
            r->cancel();
        }
    });
    auto [rec, endpoints] = co_await self->resolver->async_resolve(self->target.host, self->target.port, use_tuple);
    resolve_limit.cancel();
    self->resolver.reset();  // the timer's handler can no longer reach resolve_expired
    if (rec || self->cancelled) {
        out.error = self->cancelled ? asio::error::operation_aborted : resolve_expired ? asio::error::timed_out : rec;
        co_return finish(out);
    }

    if (self->target.tls) {
        self->secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(self->executor, tls_context());
        // Server name for virtual hosts, and the name the certificate must carry.
        if (!SSL_set_tlsext_host_name(self->secure->native_handle(), self->target.host.c_str())) {
            out.error = boost::system::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
            co_return finish(out);
        }
        self->secure->set_verify_callback(ssl::host_name_verification(self->target.host));
    } else {
        self->plain = std::make_unique<beast::tcp_stream>(self->executor);
    }
    self->lowest().expires_after(self->timeouts.connect);
    if (auto [ec, ep] = co_await self->lowest().async_connect(endpoints, use_tuple); ec || self->cancelled) {
        out.error = ec ? ec : asio::error::operation_aborted;
        co_return finish(out);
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

    if (self->secure) {
        if (auto [ec] = co_await self->secure->async_handshake(ssl::stream_base::client, use_tuple);
            ec || self->cancelled) {
            out.error = ec ? ec : asio::error::operation_aborted;
            co_return finish(out);
        }
        out = co_await self->exchange(*self->secure, req, on_chunk);
    } else {
        out = co_await self->exchange(*self->plain, req, on_chunk);
    }
    // One request per connection.
    beast::error_code ignored;
    self->lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    self->lowest().close();
    co_return finish(out);
}

}  // namespace tamsa::chat
