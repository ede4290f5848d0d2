// The socket side in-process: SSE over a real connection, a client that goes away, graceful stop,
// several event loops behind one listener.
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "http/server.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"

using namespace tamsa;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A router with one endless stream that records how it ended.
struct endless_stream_fixture {
    // The server's own loop; the stream handler's timer runs on it too.
    asio::io_context io;
    http::router routes;
    // Counts delivered events: the first one, then each tick whose flush succeeded.
    std::atomic<int> sent{0};
    std::atomic<bool> saw_closed{false};
    // Set once, when the handler leaves its wait loop, so the test can wait for that moment with a
    // timeout.
    std::promise<void> ended;
    std::unique_ptr<http::server> server;
    std::thread loop;

    // With flush_each_tick false the handler never writes after its first event, so it can only
    // end when closed() turns true by itself. With true it also ends when a flush fails.
    explicit endless_stream_fixture(bool flush_each_tick = false) {
        routes.add_stream("POST", "/ai", [this, flush_each_tick](const http::request&, http::event_stream& s)
                                             -> http::awaitable<void> {
            asio::steady_timer t{io};
            s.send_event("first");
            co_await s.flush();
            ++sent;
            // Like a handler waiting on a slow upstream: it only looks at closed() between pieces.
            while (!s.closed()) {
                t.expires_after(std::chrono::milliseconds(10));
                // as_tuple hands back the wait's error code instead of throwing, so a cancelled
                // wait does not escape the handler as an exception.
                co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
                if (flush_each_tick) {
                    s.send_event("tick");
                    // A failed flush means the client is gone; the loop stops without counting
                    // that tick.
                    if (!co_await s.flush()) break;
                    ++sent;
                }
            }
            saw_closed = true;
            ended.set_value();
        });
        server = std::make_unique<http::server>(io, routes);
        // Port 0 lets the OS pick a free port, which server->port() reports.
        server->listen("127.0.0.1", 0);
        // The server loop runs on its own thread so the test thread can use blocking client
        // sockets.
        loop = std::thread([this] { io.run(); });
    }
    ~endless_stream_fixture() {
        // Stopping the context lets the loop thread return; the server member is destroyed only
        // after that join.
        io.stop();
        loop.join();
    }

    // Sends the POST and blocks until the first event has arrived, so the handler is already past
    // its first flush and inside its wait loop when the socket is returned.
    tcp::socket open_stream() {
        tcp::socket s{client_io};
        s.connect({asio::ip::make_address("127.0.0.1"), server->port()});
        std::string req = "POST /ai HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
        asio::write(s, asio::buffer(req));
        std::string got;
        asio::read_until(s, asio::dynamic_buffer(got), "data: first\n\n");
        EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
        return s;
    }
    // Used only to create client sockets; it is never run, because all client I/O here is
    // blocking.
    asio::io_context client_io;
};

}  // namespace

TEST(server, a_client_that_goes_away_is_noticed_while_the_handler_waits) {
    endless_stream_fixture f;
    {
        auto s = f.open_stream();
        // The client leaves while the handler is only waiting on its timer.
        s.close();
    }
    ASSERT_EQ(f.ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(f.saw_closed);
    // sent stays at 1, so the close was detected without the handler attempting another write.
    EXPECT_EQ(f.sent, 1) << "noticed without another write";
}

TEST(server, stop_ends_open_streams_and_idle_connections_then_reports_done) {
    // Ticking mode, so the stream writes every 10 ms while stop runs.
    endless_stream_fixture f{true};
    auto s = f.open_stream();
    tcp::socket idle{f.client_io};
    // This connection never sends a request; stop must close it too.
    idle.connect({asio::ip::make_address("127.0.0.1"), f.server->port()});

    std::promise<void> stopped;
    // stop is called on the server's own loop thread, and its callback fires once the connections
    // are gone.
    asio::post(f.io, [&] { f.server->stop([&] { stopped.set_value(); }); });
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(f.saw_closed);

    // Both connections were closed by the service: reads end.
    for (auto* sock : {&s, &idle}) {
        boost::system::error_code ec;
        std::string rest;
        asio::read(*sock, asio::dynamic_buffer(rest), ec);
        // Reading to the end must finish with eof or reset on both sockets, which shows the
        // service closed them.
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    }
    // And nothing new is accepted.
    tcp::socket late{f.client_io};
    boost::system::error_code ec;
    late.connect({asio::ip::make_address("127.0.0.1"), f.server->port()}, ec);
    // A connect after stop must fail, because the listener is no longer accepting.
    EXPECT_TRUE(ec) << "still accepting after stop";
}

TEST(server, malformed_and_oversized_heads_get_json_errors) {
    asio::io_context io;
    http::router routes;
    routes.add("GET", "/x", [](const http::request&) { return http::json_reply({{"ok", true}}); });
    http::server srv{io, routes};
    srv.listen("127.0.0.1", 0);
    std::thread loop([&] { io.run(); });

    struct row {
        std::string request;
        const char* status;
    };
    // No request line gives 400; a 20000-byte header gives 431; a huge Content-Length gives 413
    // before any body is sent; two conflicting Content-Length headers give 400. The last row shows
    // a normal request still gets 200.
    const row rows[] = {
        {"GARBAGE\r\n\r\n", "400"},
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
        {"GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", "413"},
        {"GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "400"},
        {"GET /x HTTP/1.1\r\nHost: x\r\n\r\n", "200"},
    };
    for (auto& r : rows) {
        asio::io_context cio;
        tcp::socket s{cio};
        s.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
        asio::write(s, asio::buffer(r.request));
        std::string got;
        boost::system::error_code ec;
        // Reads only up to the end of the head; ec is not checked, since the server may close
        // right after replying.
        asio::read_until(s, asio::dynamic_buffer(got), "\r\n\r\n", ec);
        // In "HTTP/1.1 NNN", bytes 9 to 11 are the status code.
        EXPECT_EQ(got.substr(9, 3), r.status) << r.request.substr(0, 60);
    }
    io.stop();
    loop.join();
}

TEST(server, a_handler_that_throws_anything_leaves_no_connection_behind) {
    asio::io_context io;
    http::router routes;
    routes.add("GET", "/x", [](const http::request&) { return http::json_reply({{"ok", true}}); });
    // Not std::exceptions, so they pass the router's own handler and reach the session.
    routes.add("GET", "/boom", [](const http::request&) -> http::response { throw 42; });
    routes.add_stream("GET", "/boom-stream", [](const http::request&, http::event_stream& s) -> http::awaitable<void> {
        s.send_event("first");
        co_await s.flush();
        throw 42;
    });
    // With a cap of two, the five rounds below would use up all places if any failed exchange left
    // its connection open.
    http::server srv{io, routes, {.max_connections = 2}};
    srv.listen("127.0.0.1", 0);
    std::thread loop([&] { io.run(); });
    // The count is read on the loop thread through post, the same thread on which connections open
    // and close.
    auto open_connections = [&] {
        std::promise<std::size_t> n;
        asio::post(io, [&] { n.set_value(srv.open_connections()); });
        return n.get_future().get();
    };
    auto exchange = [&](const std::string& path) {
        asio::io_context cio;
        tcp::socket s{cio};
        s.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
        // A 3 s receive timeout makes recv fail rather than block forever, so a connection the
        // server never closes ends the loop below.
        timeval limit{3, 0};  // a leaked connection would never end the read below
        setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        asio::write(s, asio::buffer("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        // To the end: the service closes. Plain recv, since it honours the time limit.
        std::string got;
        char buf[4096];
        // Stops when the server closes (0), or on the timeout or an error (negative).
        for (ssize_t n; (n = ::recv(s.native_handle(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        return got;
    };

    for (int i = 0; i < 5; ++i) {
        auto got = exchange("/boom");
        // A non-std exception from a plain handler still becomes a 500 with errCode internal.
        EXPECT_EQ(got.substr(9, 3), "500") << got;
        EXPECT_NE(got.find(R"("errCode":"internal")"), std::string::npos) << got;
        // The stream's status has already gone out, so only the first event is checked; the read
        // ending shows the connection closed.
        EXPECT_NE(exchange("/boom-stream").find("data: first"), std::string::npos);
    }
    // Connections may be released on the loop shortly after the client sees the end, so the count
    // is polled for up to two seconds.
    for (int i = 0; i < 200 && open_connections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_connections(), 0u);

    // Both places of the cap are free again: one idle connection and a request fit.
    asio::io_context cio;
    tcp::socket idle{cio};
    // The idle socket holds one of the two places; the request below succeeds only if no leaked
    // connection holds the other.
    idle.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
    EXPECT_EQ(exchange("/x").substr(9, 3), "200");
    io.stop();
    loop.join();
}

TEST(server, connections_spread_over_every_loop_share_one_cap_and_stop_drains_them_all) {
    // Two contexts, each run on its own thread, behind one server and one listener.
    asio::io_context first{1}, second{1};
    http::router routes;
    std::mutex m;
    std::set<std::thread::id> served_on;
    routes.add_async("GET", "/x", [&](const http::request&) -> http::awaitable<http::response> {
        {
            std::lock_guard lock{m};
            served_on.insert(std::this_thread::get_id());
        }
        co_return http::text_reply("ok", "text/plain");
    });
    http::server srv{{&first, &second}, routes, {.max_connections = 4}};
    srv.listen("127.0.0.1", 0);
    // The work guards keep each run() going even when its context has no work of its own.
    auto keep_first = asio::make_work_guard(first), keep_second = asio::make_work_guard(second);
    std::thread a([&] { first.run(); }), b([&] { second.run(); });

    // Four connections held open, each answered on its loop.
    asio::io_context cio;
    std::vector<tcp::socket> held;
    // Each request leaves its connection open after the reply, so all four count against the cap
    // together.
    for (int i = 0; i < 4; ++i) {
        auto& s = held.emplace_back(cio);
        s.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
        asio::write(s, asio::buffer(std::string("GET /x HTTP/1.1\r\nHost: x\r\n\r\n")));
        std::string got;
        asio::read_until(s, asio::dynamic_buffer(got), "\r\n\r\nok");
        EXPECT_EQ(got.substr(9, 3), "200");
    }
    {
        std::lock_guard lock{m};
        // Exactly two distinct thread ids, so both loops served at least one of the four requests.
        EXPECT_EQ(served_on.size(), 2u) << "every loop serves connections";
    }
    EXPECT_EQ(srv.open_connections(), 4u);

    // The cap counts the connections of both loops.
    tcp::socket fifth{cio};
    fifth.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
    std::string refused;
    boost::system::error_code ec;
    // The fifth connection is over the shared cap. It gets a 503 and is closed, so reading to the
    // end returns the whole refusal.
    asio::read(fifth, asio::dynamic_buffer(refused), ec);
    EXPECT_EQ(refused.substr(9, 3), "503") << refused;

    std::atomic<int> done_calls{0};
    std::promise<void> stopped;
    // stop is posted to the first loop only, yet it must drain the connections held on both loops.
    asio::post(first, [&] {
        srv.stop([&] {
            // Only the first call sets the promise, so an extra callback cannot throw from
            // set_value; the final check expects exactly one call.
            if (++done_calls == 1) stopped.set_value();
        });
    });
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (auto& s : held) {
        std::string rest;
        asio::read(s, asio::dynamic_buffer(rest), ec);
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    }
    EXPECT_EQ(srv.open_connections(), 0u);
    // Dropping the guards and stopping both contexts lets run() return so the threads can be
    // joined.
    keep_first.reset();
    keep_second.reset();
    first.stop();
    second.stop();
    a.join();
    b.join();
    EXPECT_EQ(done_calls, 1);
}

// The body limit looks the caller up from the head; the handler gets that answer with the body
// instead of a second lookup, unless a token was revoked while the body was on its way.
TEST(server, the_caller_found_for_the_body_limit_reaches_the_handler_unless_revoked_meanwhile) {
    // One in-memory store serves both the body-limit lookup and the handler, and it is touched
    // only on the database thread.
    storage::connection db{":memory:"};
    sessions::token_store tokens{db, 60'000};
    asio::thread_pool database{1};
    // Runs fn on the single database thread and waits for it, so the test changes the store on the
    // same thread the router uses.
    auto on_database = [&](auto fn) { asio::post(database, asio::use_future(fn)).get(); };

    // Points at the current row's promise. The limit callback sets it once it has judged the head,
    // which lets the test act between head and body.
    std::promise<void>* decided = nullptr;
    http::router routes;
    routes.set_database_thread(&database);
    routes.add("POST", "/who", [&](const http::request& q) {
        return http::text_reply(tokens.caller(q).value_or("guest"), "text/plain");
    }, {.body_limit_for = [&](const http::request& head) -> std::size_t {
        // A caller found from the head gets 4096 bytes and a guest gets 16. The body is 100 bytes,
        // so a 200 in every row shows the caller was found at head time.
        std::size_t limit = tokens.caller(head) ? 4096 : 16;
        decided->set_value();
        return limit;
    }});
    asio::io_context io{1};
    http::server srv{io, routes};
    srv.listen("127.0.0.1", 0);
    std::thread loop([&] { io.run(); });

    struct row {
        const char* between;  // what happens after the head is judged and before the body comes
        std::string expected;
    };
    // Deleting the token rows with plain SQL leaves the answer uid-a, because the handler reuses
    // the caller found earlier. Revoking through the store turns it to guest. Revoking another
    // user's token changes nothing.
    for (const row& r : std::vector<row>{{"nothing", "uid-a"},
                                         {"row removed behind the store", "uid-a"},  // not looked up again
                                         {"token revoked", "guest"},
                                         {"every token of the user revoked", "guest"},
                                         {"another user's token revoked", "uid-a"}}) {
        std::string token, other;
        // New tokens are issued for each row, because earlier rows revoke theirs.
        on_database([&] {
            token = tokens.issue("uid-a").token;
            other = tokens.issue("uid-b").token;
        });
        std::promise<void> judged;
        decided = &judged;
        asio::io_context cio;
        tcp::socket s{cio};
        s.connect({asio::ip::make_address("127.0.0.1"), srv.port()});
        std::string body(100, 'x');  // over a guest's limit
        // Only the head goes out here; the body follows after the change below.
        asio::write(s, asio::buffer("POST /who HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " + token +
                                    "\r\nContent-Length: 100\r\n\r\n"));
        // Waits until the limit is decided, so each change lands strictly between head and body.
        ASSERT_EQ(judged.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        on_database([&] {
            std::string_view what = r.between;
            if (what == "row removed behind the store") db.exec("DELETE FROM session_token WHERE uid = 'uid-a'");
            if (what == "token revoked") tokens.revoke(token);
            if (what == "every token of the user revoked") tokens.revoke_all("uid-a");
            if (what == "another user's token revoked") tokens.revoke(other);
        });
        asio::write(s, asio::buffer(body));
        std::string reply;
        boost::system::error_code ec;
        asio::read(s, asio::dynamic_buffer(reply), ec);
        EXPECT_EQ(reply.substr(9, 3), "200") << r.between << reply;
        // The reply body is the uid the handler saw, or "guest".
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), r.expected) << r.between;
    }
    io.stop();
    loop.join();
}
