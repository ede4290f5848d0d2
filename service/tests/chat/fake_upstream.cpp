/*
 * A loopback HTTP server for the relay tests, run by one io_context on its own thread. The
 * constructor binds an OS-chosen port and starts an accept loop, and serve gives each socket a
 * coroutine that reads a request head up to the blank line, reads the body by Content-Length,
 * records both under m_mutex and writes the current scripted reply as HTTP chunks. The test thread
 * sets the script with respond and respond_models and reads the counters through getters that take
 * the same mutex. release and close_idle post their work to the io thread, because m_released,
 * m_hold, m_idle and m_drop_idle are only touched there.
 */
#include "chat/fake_upstream.hpp"

#include <algorithm>
#include <future>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

namespace tamsa::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Awaited operations yield an (error_code, result) tuple instead of throwing, so every failure
// below is checked by hand.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Port 0 lets the OS pick a free port; base_url reads it back from the acceptor.
fake_upstream::fake_upstream() : m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(m_io, [this]() -> asio::awaitable<void> {
        for (;;) {
            auto [ec, socket] = co_await m_acceptor.async_accept(use_tuple);
            // An accept error ends the loop, and no further connections are taken.
            if (ec) co_return;
            {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            // serve spawns its own coroutine, so the loop goes straight back to accepting.
            serve(std::move(socket));
        }
    }, asio::detached);
    // From here on, every handler and coroutine runs on m_thread.
    m_thread = std::thread([this] { m_io.run(); });
}

// Stopping abandons any suspended coroutines; the join must finish before the members the handlers
// reference are destroyed.
fake_upstream::~fake_upstream() {
    m_io.stop();
    m_thread.join();
}

void fake_upstream::respond(reply r) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(r);
    // Clearing the flag makes wait_hung_up wait for a hang-up under the new reply, not an earlier
    // one.
    m_hung_up = false;
}

void fake_upstream::release() {
    // Posted because m_released and m_hold belong to the io thread. Cancelling the timer wakes the
    // held coroutine early, and it then finds m_released set. A release that lands before a held
    // reply starts is undone, because that reply clears m_released first.
    asio::post(m_io, [this] {
        m_released = true;
        if (m_hold) m_hold->cancel();
    });
}

std::string fake_upstream::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + "/v1";
}

void fake_upstream::respond_models(reply r) {
    std::lock_guard lock(m_mutex);
    m_models = std::move(r);
}

int fake_upstream::model_list_requests() const {
    std::lock_guard lock(m_mutex);
    return m_model_requests;
}

std::string fake_upstream::last_models_head() const {
    std::lock_guard lock(m_mutex);
    return m_models_head;
}

int fake_upstream::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void fake_upstream::close_idle() {
    std::promise<void> done;
    // The caller blocks on the future until the io thread has run this, which is why locals can be
    // captured by reference. Calling it from the io thread itself would block forever.
    asio::post(m_io, [&] {
        m_drop_idle = true;
        // Closing a socket fails its pending async_read_until, so its coroutine ends.
        for (auto* s : m_idle) s->close();
        done.set_value();
    });
    done.get_future().wait();
}

int fake_upstream::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string fake_upstream::last_head() const {
    std::lock_guard lock(m_mutex);
    return m_head;
}

std::string fake_upstream::last_body() const {
    std::lock_guard lock(m_mutex);
    return m_body;
}

bool fake_upstream::wait_hung_up(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns false if the timeout passes first.
    return m_cv.wait_for(lock, timeout, [this] { return m_hung_up; });
}

void fake_upstream::serve(tcp::socket s) {
    asio::co_spawn(m_io, [this, socket = std::move(s)]() mutable -> asio::awaitable<void> {
        std::string in;
        for (;;) {  // one request, or several on a connection kept alive
            // The socket is listed as idle only while it waits for a head, so close_idle cannot
            // close a connection in the middle of an answer.
            m_idle.push_back(&socket);
            // The dynamic buffer may hold bytes past the delimiter. n counts up to and including
            // "\r\n\r\n", so whatever follows in `in` is the start of the body.
            auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(in), "\r\n\r\n", use_tuple);
            std::erase(m_idle, &socket);
            if (ec) co_return;
            std::string head = in.substr(0, n);
            std::string body = in.substr(n);
            in.clear();
            std::size_t length = 0;
            // The header is matched exactly as written. For "Content-Length: 42\r\n", stoul reads
            // 42 and stops at the '\r'. Without the header, the length is 0.
            if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
            if (body.size() < length) {
                // Reads exactly the part of the body not already buffered.
                std::string rest(length - body.size(), '\0');
                co_await asio::async_read(socket, asio::buffer(rest), use_tuple);
                body += rest;
            }
            reply r;
            {
                std::lock_guard lock(m_mutex);
                // A GET whose target ends in /models counts as a model listing. It never
                // overwrites m_head or m_body, so last_body keeps the last chat request.
                const bool listing = head.starts_with("GET ") && head.find("/models HTTP/") != std::string::npos;
                if (listing) {
                    ++m_model_requests;
                    m_models_head = head;
                    r = m_models.value_or(m_reply);
                } else {
                    ++m_requests;
                    m_head = head;
                    m_body = body;
                    r = m_reply;
                }
            }
            // The status line takes Beast's reason phrase. The reply is always chunked, with no
            // Content-Length, and the Connection header follows keep_alive.
            std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                              std::string(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(r.status))) +
                              "\r\nContent-Type: " + r.content_type + "\r\nTransfer-Encoding: chunked\r\nConnection: " +
                              (r.keep_alive ? "keep-alive" : "close") + "\r\n\r\n";
            co_await asio::async_write(socket, asio::buffer(out), use_tuple);
            asio::steady_timer timer(m_io);
            // Each held reply starts unreleased.
            if (r.hold_after_first) m_released = false;
            for (std::size_t i = 0; i < r.chunks.size(); ++i) {
                const auto& c = r.chunks[i];
                // The gap comes before every chunk, the first included.
                if (r.gap.count() > 0) {
                    timer.expires_after(r.gap);
                    co_await timer.async_wait(use_tuple);
                }
                // The hold sits before the second chunk, so exactly one chunk reaches the caller.
                // After the 10 s timer fires, or is cancelled by release, the coroutine goes on
                // only if m_released is set; otherwise returning destroys the socket.
                if (r.hold_after_first && i == 1 && !m_released) {
                    m_hold.emplace(m_io, std::chrono::seconds(10));
                    co_await m_hold->async_wait(use_tuple);
                    m_hold.reset();
                    if (!m_released) co_return;  // never released: drop the connection
                }
                char size[32];
                // The chunk-size line is hexadecimal: a 26-byte chunk is framed as "1a\r\n".
                std::snprintf(size, sizeof size, "%zx\r\n", c.size());
                std::string frame = size + c + "\r\n";
                // A failed write means the peer has gone. For a hang reply, that counts as the
                // hang-up being waited for.
                if (auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(frame), use_tuple); wec) {
                    if (r.hang) {  // the caller hung up before taking everything
                        std::lock_guard lock(m_mutex);
                        m_hung_up = true;
                        m_cv.notify_all();
                    }
                    co_return;
                }
            }
            // The terminating chunk is never written, and the socket closes when the coroutine
            // ends.
            if (r.cut) co_return;  // the socket closes mid-body
            if (r.hang) {
                char byte;
                // Any completion counts as the caller hanging up: a byte, end of stream or an
                // error.
                co_await socket.async_read_some(asio::buffer(&byte, 1), use_tuple);
                std::lock_guard lock(m_mutex);
                m_hung_up = true;
                m_cv.notify_all();
                co_return;
            }
            co_await asio::async_write(socket, asio::buffer(std::string("0\r\n\r\n")), use_tuple);
            // Without keep-alive, or once close_idle has run, the connection closes after this
            // answer. Otherwise the loop waits for the next request on the same socket.
            if (!r.keep_alive || m_drop_idle) co_return;
        }
    }, asio::detached);
}

}  // namespace tamsa::test
