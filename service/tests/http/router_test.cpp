/*
 * Exercises http::router without a socket. Each test builds routes, turns requests into responses
 * through handle() run to completion by test::run, and checks statuses, bodies and headers.
 * sample_router wires plain, prefix and stream routes, a fallback and two CORS origins. The tests
 * cover dispatch and error mapping, the thread that handlers and body limits run on,
 * longest-prefix choice, CORS, event streams, and the request parsing helpers.
 */
#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "storage/error.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
using tamsa::test::run;

namespace {

// /boom and /disk throw with the text "secret detail" so the error test can check it never reaches
// a reply. /busy and /disk throw storage errors with two different codes, which map to different
// statuses.
http::router sample_router() {
    http::router r;
    // Only these two exact origins get CORS headers; the CORS test shows that lookalike origins
    // are refused.
    r.set_cors({{"tamsa://localhost", "http://127.0.0.1:3010"}});
    r.add("GET", "/ping", [](const http::request&) { return http::json_reply({{"pong", true}}); });
    r.add("POST", "/echo", [](const http::request& q) { return http::json_reply(nlohmann::json::parse(q.body)); });
    r.add("GET", "/boom", [](const http::request&) -> http::response { throw std::runtime_error("secret detail"); });
    r.add("GET", "/busy", [](const http::request&) -> http::response {
        throw storage::error(storage::errc::busy, "locked");
    });
    r.add("GET", "/disk", [](const http::request&) -> http::response {
        throw storage::error(storage::errc::io, "secret detail");
    });
    // Two overlapping prefixes; the prefix test shows that /files/deep/x goes to the longer one.
    r.add_prefix("GET", "/files/", [](const http::request& q) -> http::awaitable<http::response> {
        // Echoes q.path, which the prefix test shows arrives already percent-decoded.
        co_return http::text_reply(q.path, "text/plain");
    });
    r.add_prefix("GET", "/files/deep/", [](const http::request&) -> http::awaitable<http::response> {
        co_return http::text_reply("deep", "text/plain");
    });
    // If the body is "reject", the handler ends before any event, and the reply is a plain 403
    // JSON error. Otherwise it sends three events over two flushes, and the second event holds a
    // newline to check that multi-line data survives the framing.
    r.add_stream("POST", "/sse", [](const http::request& q, http::event_stream& s) -> http::awaitable<void> {
        if (q.body == "reject") {
            s.reject(http::json_error(403, "forbidden", "no"));
            co_return;
        }
        s.send_event("one");
        s.send_event("two\nlines");
        co_await s.flush();
        s.send_event("done", "[DONE]");
        co_await s.flush();
    });
    // Answers GET and HEAD requests that match no route; a POST to an unknown path gets 404
    // instead.
    r.set_fallback([](const http::request&) -> http::awaitable<http::response> {
        co_return http::text_reply("index", "text/html");
    });
    return r;
}

// Runs the router's awaitable to completion on the calling thread.
http::response call(const http::router& r, http::request q) { return run(r.handle(q)); }

}  // namespace

TEST(router, dispatches_and_answers_every_failure_as_json_error) {
    auto r = sample_router();
    struct row {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* err_code;  // "" for success
    };
    const row rows[] = {
        {"GET", "/ping", "", 200, ""},
        {"HEAD", "/ping", "", 200, ""},
        {"POST", "/ping", "", 405, "method-not-allowed"},
        {"POST", "/echo", "{\"a\":1}", 200, ""},
        {"POST", "/echo", "{not json", 400, "invalid-param"},
        {"GET", "/boom", "", 500, "internal"},
        {"GET", "/busy", "", 503, "busy"},
        {"GET", "/disk", "", 500, "storage-error"},
        {"POST", "/nowhere", "", 404, "not-found"},
        {"DELETE", "/ping", "", 405, "method-not-allowed"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string{row.method} + " " + row.target);
        auto res = call(r, http::request::make(row.method, row.target, row.body));
        EXPECT_EQ(res.status, row.status);
        if (*row.err_code) {
            auto j = nlohmann::json::parse(res.body);
            EXPECT_EQ(j["errCode"], row.err_code);
            EXPECT_TRUE(j["errMsg"].is_string());
            // Every error body has a string errMsg and never echoes the thrown text.
            EXPECT_EQ(res.body.find("secret detail"), std::string::npos) << "internal details leak";
        }
    }
}

// A one-thread pool is set as the router's database thread. Its thread id is captured first, so
// each handler and body-limit callback can record where it ran.
TEST(router, database_routes_and_all_body_limits_run_on_the_database_thread_and_other_routes_stay) {
    boost::asio::thread_pool database{1};
    std::promise<std::thread::id> id_of_database;
    // Posts a task and waits on its promise to read the pool's only thread id before any route
    // runs.
    boost::asio::post(database, [&] { id_of_database.set_value(std::this_thread::get_id()); });
    const std::thread::id database_id = id_of_database.get_future().get();

    std::map<std::string, std::thread::id> ran_on;
    // Records the current thread under name and replies with the name.
    auto here = [&](const std::string& name) {
        ran_on[name] = std::this_thread::get_id();
        return http::text_reply(name, "text/plain");
    };
    http::router r;
    r.set_database_thread(&database);
    // A route added with add runs its handler on the database thread, and its body_limit_for runs
    // there too. The comma operator returns 1 after recording.
    r.add("GET", "/sync", [&](const http::request&) { return here("sync"); },
          {.body_limit_for = [&](const http::request&) -> std::size_t { return here("limit"), 1; }});
    // uses_database moves this coroutine handler onto the database thread.
    r.add_async("GET", "/db", [&](const http::request&) -> http::awaitable<http::response> { co_return here("db"); },
                {.uses_database = true});
    // Its handler stays on the loop; its limit looks up the caller, so it does not.
    r.add_async("GET", "/loop", [&](const http::request&) -> http::awaitable<http::response> { co_return here("loop"); },
                {.body_limit_for = [&](const http::request&) -> std::size_t { return here("loop limit"), 2; }});
    r.add_async("GET", "/throws", [&](const http::request&) -> http::awaitable<http::response> {
        throw storage::error(storage::errc::busy, "locked");
    }, {.uses_database = true});

    for (const char* target : {"/sync", "/db", "/loop"}) EXPECT_EQ(call(r, http::request::make("GET", target, "")).status, 200);
    EXPECT_EQ(run(r.body_limit(http::request::make("GET", "/sync", ""))), 1u);
    EXPECT_EQ(run(r.body_limit(http::request::make("GET", "/loop", ""))), 2u);
    // An error thrown on the database thread comes back as a 503 reply, not as an exception out of
    // call.
    EXPECT_EQ(call(r, http::request::make("GET", "/throws", "")).status, 503) << "errors come back as replies";
    EXPECT_EQ(ran_on["sync"], database_id);
    EXPECT_EQ(ran_on["db"], database_id);
    EXPECT_EQ(ran_on["limit"], database_id);
    EXPECT_EQ(ran_on["loop limit"], database_id);
    // Only the async route without uses_database stays on the thread that called handle.
    EXPECT_EQ(ran_on["loop"], std::this_thread::get_id());
}

TEST(router, prefix_routes_prefer_the_longest_and_fallback_serves_unknown_gets) {
    auto r = sample_router();
    // The %20 in the target is decoded before the handler sees it.
    EXPECT_EQ(call(r, http::request::make("GET", "/files/a%20b.png")).body, "/files/a b.png");
    EXPECT_EQ(call(r, http::request::make("GET", "/files/deep/x")).body, "deep");
    // These paths match no route or prefix, so the fallback serves them.
    EXPECT_EQ(call(r, http::request::make("GET", "/s/abc123")).body, "index");
    EXPECT_EQ(call(r, http::request::make("HEAD", "/m_setup")).body, "index");
}

TEST(router, cors_only_for_listed_origins_and_preflight_names_the_custom_headers) {
    auto r = sample_router();
    // The router answers this preflight with 204 by itself, even though no OPTIONS route was
    // added.
    auto pre = call(r, http::request::make("OPTIONS", "/echo", {},
                                           {{"Origin", "tamsa://localhost"},
                                            {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "x-scf-vx"}}));
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "tamsa://localhost");
    // Each name is checked as a substring of Allow-Headers, so the order of the list is not
    // pinned.
    for (auto h : {"Authorization", "Content-Type", "x-scf-app", "x-scf-vx", "X-Request-Idx", "X-Request-paramsx"})
        EXPECT_NE(pre.header("Access-Control-Allow-Headers").find(h), std::string_view::npos) << h;

    struct row {
        const char* origin;
        bool allowed;
    };
    // An origin must match exactly: a different port, a different scheme, an extra suffix or the
    // literal "null" all get no Allow-Origin.
    for (auto [origin, allowed] : {row{"tamsa://localhost", true}, row{"http://127.0.0.1:3010", true},
                                   row{"http://127.0.0.1:3011", false}, row{"https://tamsa.localhost", false},
                                   row{"tamsa://localhost.evil", false}, row{"null", false}}) {
        SCOPED_TRACE(origin);
        auto res = call(r, http::request::make("GET", "/ping", {}, {{"Origin", origin}}));
        EXPECT_EQ(!res.header("Access-Control-Allow-Origin").empty(), allowed);
        auto err = call(r, http::request::make("GET", "/boom", {}, {{"Origin", origin}}));
        // Replies from a throwing handler follow the same CORS decision as successful ones.
        EXPECT_EQ(!err.header("Access-Control-Allow-Origin").empty(), allowed) << "errors carry CORS too";
    }
}

TEST(router, stream_routes_emit_events_or_a_json_rejection) {
    auto r = sample_router();
    auto res = call(r, http::request::make("POST", "/sse", "go", {{"Origin", "tamsa://localhost"}}));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "tamsa://localhost");
    // parse_events splits the SSE body back into events; the multi-line data must come back whole,
    // and the last event keeps its name.
    auto events = http::parse_events(res.body);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].data, "one");
    EXPECT_EQ(events[1].data, "two\nlines");
    EXPECT_EQ(events[2].name, "done");
    EXPECT_EQ(events[2].data, "[DONE]");

    // A rejection before any event yields an ordinary JSON error reply with the given status.
    auto rejected = call(r, http::request::make("POST", "/sse", "reject"));
    EXPECT_EQ(rejected.status, 403);
    EXPECT_EQ(nlohmann::json::parse(rejected.body)["errCode"], "forbidden");
}

TEST(event_stream, a_closed_client_ends_the_flushes) {
    http::memory_event_stream s;
    // The stream reports itself closed at its first flush: that flush already returns false, and
    // the later event is not kept.
    s.close_after_flushes(1);
    s.send_event("a");
    EXPECT_FALSE(run(s.flush()));
    EXPECT_TRUE(s.closed());
    s.send_event("b");
    EXPECT_FALSE(run(s.flush()));
    EXPECT_EQ(s.events().size(), 1u);
}

TEST(request, query_headers_and_bearer_are_decoded_leniently) {
    // Of the two q values the first one wins, and + decodes to a space. An empty value gives "",
    // while an invalid escape makes the parameter absent.
    auto q = http::request::make("GET", "/lenovo?q=%E4%BD%A0%E5%A5%BD+x&empty=&bad=%zz&q=second", {},
                                 {{"authorization", "bearer  abc.def "}, {"Host", "127.0.0.1:9"}});
    EXPECT_EQ(q.query("q"), "你好 x");
    EXPECT_EQ(q.query("empty"), "");
    EXPECT_EQ(q.query("bad"), std::nullopt);
    // The scheme matches in any case and spaces around the token are trimmed. Header lookup
    // ignores case but returns the raw value.
    EXPECT_EQ(q.bearer_token(), "abc.def");
    EXPECT_EQ(q.header("AUTHORIZATION"), "bearer  abc.def ");
    // Without an argument the base is built from Host; with one, the given base is used with its
    // trailing slash removed.
    EXPECT_EQ(q.base_url(), "http://127.0.0.1:9");
    EXPECT_EQ(q.base_url("https://example.test/"), "https://example.test");

    struct row {
        const char* auth;
        const char* token;
    };
    // A token is returned only when the word "bearer", in any case, is followed by a space and a
    // non-empty value.
    for (auto [auth, token] : {row{"", ""}, row{"Bearer", ""}, row{"Bearer ", ""}, row{"Basic abc", ""},
                               row{"Bearerabc", ""}, row{"BEARER t", "t"}}) {
        auto r = http::request::make("GET", "/", {}, {{"Authorization", auth}});
        EXPECT_EQ(r.bearer_token(), token) << auth;
    }
    auto evil = http::request::make("GET", "/", {}, {{"Host", "a.test/\"><script>"}});
    EXPECT_EQ(evil.base_url(), "http://127.0.0.1") << "a Host header with odd characters is not echoed";
}

TEST(request, percent_encoding_and_form_bodies_read_back_as_sent) {
    // Covers the empty string, unreserved characters only, separators, multi-byte UTF-8 with a
    // literal % and +, and a NUL byte followed by 0xff.
    const std::vector<std::string> texts = {"", "plain-._~", "a b&c=d", "你好/?#%+", std::string("\0\xff", 2)};
    for (const auto& text : texts) {
        auto encoded = http::percent_encode(text);
        // The encoded text uses only unreserved characters and %, so every other byte, '/'
        // included, is escaped.
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
                  std::string::npos)
            << encoded;
        EXPECT_EQ(http::percent_decode(encoded, true), text) << encoded;
    }
    // A space becomes %20, not +, and é becomes its two UTF-8 bytes.
    EXPECT_EQ(http::percent_encode("a b/é"), "a%20b%2F%C3%A9");
    using pairs = std::vector<std::pair<std::string, std::string>>;
    // Empty segments are skipped and a key without '=' gets "". The pair with an invalid escape is
    // dropped, duplicates keep their order, and + decodes to a space.
    EXPECT_EQ(http::parse_form("a=1&&b=x+y%21&flag&bad=%zz&a=2"),
              (pairs{{"a", "1"}, {"b", "x y!"}, {"flag", ""}, {"a", "2"}}));
}
