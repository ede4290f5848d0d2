// The chat routes (chat/routes.cpp): /ai, /search, /lenovo and /get_record through the real
// routes, with a fake upstream on loopback where an upstream is needed.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "chat/fake_upstream.hpp"
#include "chat/page_requests.hpp"
#include "chat/record_store.hpp"
#include "pictures/picture_fixtures.hpp"
#include "chat/upstream_models.hpp"
#include "cloud/file_storage.hpp"
#include "config/model_catalog.hpp"
#include "http/check_value.hpp"
#include "sessions/token_store.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

namespace tamsa::chat {
namespace {

namespace asio = boost::asio;
using test::fake_upstream;
using nlohmann::json;

using test::ask_on;
using test::chat_body;
using test::lines;
using test::now_ts;
using test::signed_post;
using test::stream_on;

// Each test gets a fresh fake upstream and an app pointed at it. The configure lambda reads
// upstream, so upstream must stay declared first, because members are constructed in declaration
// order.
struct relay_fixture : ::testing::Test {
    fake_upstream upstream;
    test::test_app app{[this](config::settings& s) {
        s.upstream.url = upstream.base_url();
        s.upstream.key = "sk-test-key";
        // The last field is the upstream name, so asking for r1 sends upstream-r1.
        s.models = {{"hub", "Hub", "", true, "upstream-hub"}, {"r1", "R1", "", true, "upstream-r1"}};
        // The catalog entry used when appData.reasoning is true.
        s.raw["reasoning_model"] = "r1";
    }};

    // co_spawn queues the route, restart undoes the stopped state left by an earlier run, and run
    // drains all work. f.get() rethrows a handler exception, and a stream route must report false.
    std::vector<http::sse_event> stream(http::request req, http::memory_event_stream& s) {
        auto f = asio::co_spawn(app.io, app.routes.handle(req, s), asio::use_future);
        app.io.restart();
        app.io.run();
        auto rejected = f.get();
        EXPECT_FALSE(rejected) << "a stream route answers with events";
        return s.events();
    }
    std::vector<std::string> ask(json body, const std::string& path = "/ai") {
        http::memory_event_stream s;
        // Signs, streams and reduces the events to lines in one step.
        return lines(stream(signed_post(app.settings, path, std::move(body)), s));
    }
    // Reads the record through the public route, so the test sees the page's view of it.
    json record(const std::string& id) { return json::parse(app.get("/get_record?id=" + id).body); }
};

// One SSE data event ended by a blank line. For example, chunk(R"({"content":"!"})") gives data:
// {"choices":[{"delta":{"content":"!"}}]} followed by two newlines.
std::string chunk(const std::string& delta) { return "data: {\"choices\":[{\"delta\":" + delta + "}]}\n\n"; }

TEST_F(relay_fixture, relays_a_stream_split_at_every_offset_and_keeps_the_record) {
    struct event {
        std::string text;  // as the upstream sends it
        std::string line;  // what the page gets from it ("" for nothing)
    };
    // The keep-alive comment and the role-only delta produce nothing. The <think> block in content
    // comes out as reasoning "plan". The CRLF-ended event carries references.
    const std::vector<event> events = {
        {": keep-alive\r\n\r\n", ""},
        {chunk(R"({"role":"assistant"})"), ""},
        {chunk(R"({"reasoning_content":"想"})"), "r=想"},
        {chunk(R"({"content":"<think>plan</think>\n"})"), "r=plan"},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"你好\"}}],\"references\":[{\"title\":\"t\"}]}\r\n\r\n", "c=你好refs=1"},
        {chunk(R"({"content":"!"})"), "c=!"},
        {"data: [DONE]\n\n", "[DONE]"},
    };
    // The wire is the events joined in order, and expected holds their non-empty lines.
    std::string wire;
    std::vector<std::string> expected;
    for (auto& e : events) {
        wire += e.text;
        if (!e.line.empty()) expected.push_back(e.line);
    }
    // What the page has seen once the relay handled the first `cut` bytes alone: the events
    // that end inside them (a CR alone ends a line, so a CRLF-ended event is complete at its CR).
    auto seen_after = [&](std::size_t cut) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (auto& e : events) {
            // For example, the keep-alive event is 16 bytes ending in CRLF, so complete is 0 + 16
            // - 1 = 15 and it counts as seen for any cut of 15 or more.
            std::size_t complete = start + e.text.size() - (e.text.ends_with("\r\n") ? 1 : 0);
            if (complete <= cut && !e.line.empty()) out.push_back(e.line);
            start += e.text.size();
        }
        return out;
    };
    for (std::size_t cut = 0; cut < wire.size(); ++cut) {
        fake_upstream::reply r;
        // cut 0 sends everything in one piece. Any other cut splits at that byte, inside a
        // character or between CR and LF included.
        r.chunks = cut == 0 ? std::vector<std::string>{wire} : std::vector<std::string>{wire.substr(0, cut), wire.substr(cut)};
        // The rest leaves the upstream only after the relay has flushed what the first part
        // gave, so the parser gets the two parts in two reads however the connection batches.
        r.hold_after_first = cut > 0;
        upstream.respond(r);
        http::memory_event_stream s;
        // Left empty until the first flush, which tells "no flush happened" apart from a flush
        // with no lines.
        std::optional<std::vector<std::string>> first_flush;
        // Records the page's lines at its first flush only. For a split run it then releases the
        // held second part, so that part cannot arrive before the first flush.
        s.on_flush([&](const std::string& so_far) {
            if (first_flush) return;
            first_flush = lines(http::parse_events(so_far));
            if (cut > 0) upstream.release();
        });
        std::string id = "split" + std::to_string(cut);
        // Whatever the split, the whole run must end with the same lines.
        ASSERT_EQ(lines(stream(signed_post(app.settings, "/ai", chat_body("问题", id)), s)), expected) << "split at " << cut;
        ASSERT_TRUE(first_flush);
        // A split run's first flush shows exactly the events complete within the first part. A
        // cut-0 run's first flush shows them all.
        EXPECT_EQ(*first_flush, seen_after(cut == 0 ? wire.size() : cut)) << "split at " << cut;
    }
    // split7 is one completed run. Its answer joins the content pieces, and its reasoning joins
    // reasoning_content with the <think> text.
    auto rec = record("split7");
    ASSERT_EQ(rec["data"].size(), 1u);
    EXPECT_EQ(rec["data"][0]["question"], "问题");
    EXPECT_EQ(rec["data"][0]["answer"], "你好!");
    EXPECT_EQ(rec["data"][0]["reasoning"], "想plan");
    // Only the emoji of userData is kept. appLoadHtml is false because no loadhtml was sent.
    EXPECT_EQ(rec["data"][0]["userData"], json({{"emoji", "🐱"}}));
    EXPECT_EQ(rec["data"][0]["appLoadHtml"], false);
}

TEST_F(relay_fixture, upstream_call_carries_model_key_instruction_and_switches) {
    upstream.respond({.chunks = {chunk(R"({"content":"ok"})") + "data: [DONE]\n\n"}});
    auto body = chat_body("写诗");
    // reasoning switches to reasoning_model's upstream name. loadhtml and Plus.content each add to
    // the system message.
    body["appData"]["reasoning"] = true;
    body["appData"]["loadhtml"] = true;
    body["Plus"] = {{"content", "文档正文"}};
    ASSERT_EQ(ask(body).back(), "[DONE]");

    // The path is the configured base URL plus /chat/completions, and the key travels as a Bearer
    // token.
    EXPECT_NE(upstream.last_head().find("POST /v1/chat/completions "), std::string::npos);
    EXPECT_NE(upstream.last_head().find("Authorization: Bearer sk-test-key"), std::string::npos);
    auto sent = json::parse(upstream.last_body());
    EXPECT_EQ(sent["model"], "upstream-r1") << "the reasoning switch picks the reasoning model";
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["temperature"], 0.5);
    // The system message is first and the page's question last.
    ASSERT_EQ(sent["messages"][0]["role"], "system");
    std::string system = sent["messages"][0]["content"];
    EXPECT_NE(system.find("TamsaAI"), std::string::npos) << "the built-in app's instruction";
    EXPECT_NE(system.find("文档正文"), std::string::npos);
    EXPECT_NE(system.find("HTML"), std::string::npos);
    EXPECT_EQ(sent["messages"].back()["content"], "写诗");
}

TEST_F(relay_fixture, upstream_failures_become_error_events_and_keep_nothing) {
    struct row {
        const char* name;
        fake_upstream::reply reply;
        std::vector<std::string> expected;
    };
    // HTTP error statuses map to error:<status>. An error object inside the stream maps to
    // error:429 after what was already relayed. A drop or an end without [DONE] maps to error:502.
    const std::vector<row> rows = {
        {"context too long", {.status = 400, .content_type = "application/json", .chunks = {R"({"error":{"code":"context_length_exceeded"}})"}},
         {"error:400"}},
        {"rate limited", {.status = 429, .content_type = "application/json", .chunks = {R"({"error":{"message":"slow"}})"}},
         {"error:429"}},
        {"server error", {.status = 500, .content_type = "text/plain", .chunks = {"boom"}}, {"error:500"}},
        {"error inside the stream", {.chunks = {chunk(R"({"content":"半"})"), R"(data: {"error":{"type":"rate_limit_exceeded"}})" "\n\n"}},
         {"c=半", "error:429"}},
        {"upstream drops mid-stream", {.chunks = {chunk(R"({"content":"半"})")}, .cut = true}, {"c=半", "error:502"}},
        {"ends without DONE or finish", {.chunks = {chunk(R"({"content":"半"})")}}, {"c=半", "error:502"}},
    };
    int n = 0;
    for (const auto& r : rows) {
        upstream.respond(r.reply);
        std::string id = "fail" + std::to_string(n++);
        EXPECT_EQ(ask(chat_body("q", id)), r.expected) << r.name;
        // No row keeps a record, even after partial content was shown.
        EXPECT_TRUE(record(id)["data"].empty()) << r.name;
    }
}

TEST_F(relay_fixture, unreachable_upstream_is_a_502) {
    // An app whose upstream is a port from free_port with nothing listening, so connecting fails.
    test::test_app down{[](config::settings& s) {
        s.upstream.url = "http://127.0.0.1:" + std::to_string(test::free_port()) + "/v1";
        s.models = {{"hub", "Hub", "", true, ""}};
    }};
    http::memory_event_stream s;
    auto req = signed_post(down.settings, "/ai", chat_body("q"));
    auto f = asio::co_spawn(down.io, down.routes.handle(req, s), asio::use_future);
    // This app's io_context has never run, so no restart is needed.
    down.io.run();
    f.get();
    EXPECT_EQ(lines(s.events()), std::vector<std::string>{"error:502"});
}

TEST_F(relay_fixture, page_going_away_cancels_the_upstream_call_and_keeps_what_was_shown) {
    // The fake sends one piece and then holds the connection open.
    upstream.respond({.chunks = {chunk(R"({"content":"已显示"})")}, .hang = true});
    http::memory_event_stream s;
    // The page stream closes itself after its first flush, so the relay finds the page gone right
    // after the first piece.
    s.close_after_flushes(1);
    auto events = stream(signed_post(app.settings, "/ai", chat_body("q", "gone00001")), s);
    EXPECT_EQ(lines(events), std::vector<std::string>{"c=已显示"});
    // Waits up to five seconds for the relay to close the upstream connection.
    EXPECT_TRUE(upstream.wait_hung_up(std::chrono::seconds(5))) << "the upstream connection was closed";
    auto rec = record("gone00001");
    // A page leaving keeps a record of what it was shown, unlike an upstream failure.
    ASSERT_EQ(rec["data"].size(), 1u);
    EXPECT_EQ(rec["data"][0]["answer"], "已显示");
}

TEST_F(relay_fixture, page_leaving_while_the_upstream_is_silent_ends_the_call) {
    upstream.respond({.chunks = {chunk(R"({"content":"先到"})")}, .hang = true});
    http::memory_event_stream s;
    auto req = signed_post(app.settings, "/ai", chat_body("q", "silent0001"));
    // Closes the page stream after 300 ms, while the upstream is silent, so the relay must react
    // without upstream bytes arriving.
    asio::steady_timer leave(app.io, std::chrono::milliseconds(300));
    leave.async_wait([&](auto) { s.close(); });
    auto started = std::chrono::steady_clock::now();
    auto f = asio::co_spawn(app.io, app.routes.handle(req, s), asio::use_future);
    app.io.restart();
    app.io.run();
    f.get();
    // Ending in under five seconds shows the page closing ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(lines(s.events()), std::vector<std::string>{"c=先到"}) << "the piece went out before the upstream ended";
    EXPECT_TRUE(upstream.wait_hung_up(std::chrono::seconds(5)));
}

TEST_F(relay_fixture, refused_requests_get_a_close_event_and_reach_no_upstream) {
    // This reply only lets a request that got through finish; the request count below must stay
    // zero.
    upstream.respond({.chunks = {"data: [DONE]\n\n"}});
    auto good = signed_post(app.settings, "/ai", chat_body("q"));

    auto forged = good;
    forged.body.replace(forged.body.find("\"q\""), 3, "\"x\"");  // body changed after signing
    auto no_vx = good;
    no_vx.headers.erase("x-scf-vx");
    // The token is replaced after signing, so the body text no longer matches the signature
    // either.
    auto bad_token = signed_post(app.settings, "/ai", chat_body("q"));
    {
        auto j = json::parse(bad_token.body);
        j["token"] = std::string(64, '0');
        bad_token.body = j.dump();
    }
    auto unknown_model = signed_post(app.settings, "/ai", [] {
        auto b = chat_body("q");
        b["model"] = "gpt-unknown";
        return b;
    }());
    // Signed, so the parser is what refuses it.
    auto not_json = http::request::make("POST", "/ai", "{", {{"x-scf-vx", http::check::scf_vx(app.settings.client_key, now_ts(), "{")}});
    // Whitespace-only messages count as an empty search.
    auto empty_search = signed_post(app.settings, "/search", {{"messages", "  "}});

    struct row {
        const char* name;
        http::request req;
        std::string expected;
    };
    // Each refusal is one close event carrying the message shown to the page.
    for (const auto& r : std::vector<row>{{"forged body", forged, "close:请求校验失败"},
                                          {"no x-scf-vx", no_vx, "close:请求校验失败"},
                                          {"bad token", bad_token, "close:请求校验失败"},
                                          {"unknown model", unknown_model, "close:不支持的模型：gpt-unknown"},
                                          {"not JSON", not_json, "close:请求格式错误"},
                                          {"empty search", empty_search, "close:请输入搜索内容"}}) {
        http::memory_event_stream s;
        EXPECT_EQ(lines(stream(r.req, s)), std::vector<std::string>{r.expected}) << r.name;
    }
    EXPECT_EQ(upstream.requests(), 0);
}

TEST_F(relay_fixture, record_owner_is_trusted_only_with_a_matching_token) {
    // A session token issued for uid-a.
    std::string token = app.token_for("uid-a");
    struct row {
        std::string user;
        std::string owner;
    };
    int n = 0;
    // The uid in token_uid becomes the owner only when the token was issued for it. Any other
    // combination stores an empty owner.
    for (const auto& r : std::vector<row>{{token + "_uid-a", "uid-a"},
                                          {token + "_uid-b", ""},
                                          {"forged_uid-a", ""},
                                          {"_uid-a", ""}}) {
        upstream.respond({.chunks = {chunk(R"({"content":"a"})") + "data: [DONE]\n\n"}});
        std::string id = "owner" + std::to_string(n++);
        auto body = chat_body("q", id);
        body["user"] = r.user;
        ask(body);
        // Reads the store directly to check uid on the stored row.
        record_store store(app.db);
        auto rec = store.get(id);
        ASSERT_TRUE(rec) << r.user;
        EXPECT_EQ(rec->uid, r.owner) << r.user;
    }
}

struct offline_fixture : relay_fixture {
    // A second app whose settings set no upstream, with offline_delay_ms 0 so offline answers are
    // not paced.
    test::test_app offline{[](config::settings& s) { s.raw["offline_delay_ms"] = 0; }};

    // Runs one request on the offline app's io_context without checking the handler's return
    // value.
    std::vector<std::string> ask_offline(json body, const std::string& path = "/ai") {
        http::memory_event_stream s;
        auto req = signed_post(offline.settings, path, std::move(body));
        auto f = asio::co_spawn(offline.io, offline.routes.handle(req, s), asio::use_future);
        offline.io.restart();
        offline.io.run();
        f.get();
        return lines(s.events());
    }
};

TEST_F(offline_fixture, answers_without_an_upstream_and_the_answer_can_be_shared) {
    auto events = ask_offline(chat_body("离线问题", "offline001"));
    // An offline answer arrives in several pieces and ends with [DONE].
    ASSERT_GT(events.size(), 3u);
    EXPECT_EQ(events.back(), "[DONE]");
    auto rec = json::parse(offline.get("/get_record?id=offline001").body);
    ASSERT_EQ(rec["data"].size(), 1u);
    EXPECT_NE(rec["data"][0]["answer"].get<std::string>().find("离线问题"), std::string::npos);
    EXPECT_EQ(rec["data"][0]["appData"], json({{"id", "vexo"}, {"emoji", "vx"}, {"img", "./img/logo.png"}}));

    // The #error429 marker gives one piece and then error:429, and no record is kept.
    EXPECT_EQ(ask_offline(chat_body("#error429 q", "offline002")), (std::vector<std::string>{"c=这段文字会被错误提示替换。", "error:429"}));
    EXPECT_TRUE(json::parse(offline.get("/get_record?id=offline002").body)["data"].empty());

    // The #think marker writes thinking into the answer, and the record stores it as reasoning.
    ask_offline(chat_body("#think", "offline003"));
    auto think = json::parse(offline.get("/get_record?id=offline003").body)["data"][0];
    EXPECT_EQ(think["answer"], "完成") << "thoughts written inside the answer are kept as reasoning";
    EXPECT_EQ(think["reasoning"], "离线思考中");

    // Without a search provider a search ends at once; no results are invented.
    auto search = ask_offline({{"messages", "天气"}, {"appName", "搜索"}, {"mobile", false}}, "/search");
    EXPECT_EQ(search, std::vector<std::string>{"close:未配置搜索服务"});
}

TEST_F(offline_fixture, without_a_model_the_answer_tells_the_size_of_the_callers_own_picture_only) {
    // Pictures live under the files directory in AI-Plus/<uid>/. The same 64 × 48 picture is
    // written for two users.
    const std::string files = offline.settings.files_dir() + "/AI-Plus/";
    cloud::write_file_atomically(files + "uid-a/p.jpg", test::make_picture("jpg", 64, 48));
    cloud::write_file_atomically(files + "uid-b/p.jpg", test::make_picture("jpg", 64, 48));
    // The caller is uid-a with a token issued for it.
    const std::string user = offline.token_for("uid-a") + "_uid-a";
    auto ask_about = [&](const std::string& img) {
        auto body = chat_body("看图", "offpic01");
        // The Plus block names the picture by its /files path, together with a pixel count and the
        // question.
        body["Plus"] = {{"imgUrl", img}, {"Pixels", 3072}, {"Question", "看图"}};
        body["user"] = user;
        return ask_offline(body);
    };
    std::string answer;
    // Joins only the content pieces into the answer text.
    for (const auto& line : ask_about("/files/AI-Plus/uid-a/p.jpg"))
        if (line.starts_with("c=")) answer += line.substr(2);
    EXPECT_NE(answer.find("64 × 48 像素"), std::string::npos) << answer;
    // Another user's picture and a URL on another host are both refused before any answer starts.
    EXPECT_EQ(ask_about("/files/AI-Plus/uid-b/p.jpg"), std::vector<std::string>{"close:图片地址无效"});
    EXPECT_EQ(ask_about("https://elsewhere.example/p.jpg"), std::vector<std::string>{"close:图片地址无效"});
}

TEST_F(offline_fixture, get_record_answers_an_empty_list_for_unknown_or_odd_ids) {
    // An id of 65 characters, alongside ids with a NUL byte, quote characters, nothing at all or
    // no id parameter.
    const std::string too_long = "/get_record?id=" + std::string(65, 'a');
    for (const char* target : {"/get_record?id=nothere", "/get_record", "/get_record?id=%27%20OR%201%3D1", "/get_record?id=",
                               "/get_record?id=a%00b", too_long.c_str()}) {
        auto r = offline.get(target);
        EXPECT_EQ(r.status, 200) << target;
        // Every odd id answers 200 with an empty list rather than an error status.
        EXPECT_EQ(json::parse(r.body), json({{"data", json::array()}})) << target;
    }
}

TEST_F(offline_fixture, lenovo_suggests_from_the_corpus_and_guide_questions_for_signed_requests) {
    auto get = [&](const std::string& q, bool sign) {
        // The url parameter is part of the query and so falls under the signature.
        std::string target = "/lenovo?q=" + q + "&url=http%3A%2F%2F127.0.0.1%3A8787%2Flenovo";
        auto req = http::request::make("GET", target);
        if (sign) {
            std::string ts = now_ts();
            // X-Request-Idx is computed over both keys, a timestamp and the canonical query
            // parameters.
            req.headers.emplace("X-Request-Idx", http::check::request_idx(offline.settings.client_key, offline.settings.page_key, ts,
                                                                          http::check::canon(req.query_params())));
        }
        return offline.call(req);
    };
    auto r = get("%E5%A6%82%E4%BD%95", true);  // 如何
    ASSERT_EQ(r.status, 200);
    auto list = json::parse(r.body);
    ASSERT_FALSE(list.empty());
    // rfind at position 0 is a starts-with test on each suggestion.
    for (const auto& item : list) EXPECT_EQ(item["q"].get<std::string>().rfind("如何", 0), 0u) << item;

    auto guide = json::parse(get("%E9%87%8F%E5%AD%90%E7%BA%A0%E7%BC%A0", true).body);  // 量子纠缠
    ASSERT_FALSE(guide.empty());
    // A query matching a guide topic puts the guide question first.
    EXPECT_EQ(guide[0]["q"], "用三句话解释什么是量子纠缠");

    // Without X-Request-Idx the request gets 403. An empty q gives an empty array.
    EXPECT_EQ(get("%E5%A6%82%E4%BD%95", false).status, 403);
    EXPECT_EQ(json::parse(get("", true).body), json::array());
}

TEST_F(offline_fixture, the_record_can_be_read_the_moment_done_arrives) {
    // This reply serves the upstream row; the offline row answers without it.
    upstream.respond({.chunks = {chunk(R"({"content":"上游答案"})") + "data: [DONE]\n\n"}});
    struct row {
        const char* name;
        test::test_app& app;
        const char* answer;
    };
    // One row runs through the upstream-backed app and one through the offline app.
    for (const auto& r : std::vector<row>{{"upstream", app, "上游答案"}, {"offline", offline, "离线应答"}}) {
        const std::string id = std::string("early-") + r.name;
        json seen;
        http::memory_event_stream s;
        // On the first flush whose text contains data: [DONE], the record is read synchronously
        // with test::run while the stream is still open. seen is set once and never read again.
        s.on_flush([&](const std::string& wire) {
            if (!seen.is_null() || wire.find("data: [DONE]") == std::string::npos) return;
            // The page shares the answer as soon as it is told it is complete.
            const auto get = http::request::make("GET", "/get_record?id=" + id);
            seen = json::parse(test::run(r.app.routes.handle(get)).body);
        });
        // After the stream returns, seen must hold exactly one record with the expected answer.
        stream_on(r.app, signed_post(r.app.settings, "/ai", chat_body("问题", id)), s);
        ASSERT_FALSE(seen.is_null()) << r.name;
        ASSERT_EQ(seen["data"].size(), 1u) << r.name;
        EXPECT_NE(seen["data"][0]["answer"].get<std::string>().find(r.answer), std::string::npos) << r.name;
    }
}

TEST_F(relay_fixture, markers_and_the_offline_model_belong_to_dev_mode) {
    upstream.respond({.chunks = {chunk(R"({"content":"上游"})") + "data: [DONE]\n\n"}});
    struct row {
        const char* name;
        bool dev;
        bool with_upstream;
        const char* model;
        std::string first, last;
    };
    // Without an upstream, a non-dev app answers the marker as plain text, while a dev app acts on
    // it. With an upstream, only a dev app accepts the offline model, and the marker then works.
    const std::vector<row> rows = {
        {"no upstream, not dev: the marker is text", false, false, "hub", "", "[DONE]"},
        {"no upstream, dev: the marker works", true, false, "hub", "c=这段文字会被错误提示替换。", "error:429"},
        {"upstream, not dev: no offline model", false, true, "offline", "close:不支持的模型：offline", "close:不支持的模型：offline"},
        {"upstream, dev: offline model with markers", true, true, "offline", "c=这段文字会被错误提示替换。", "error:429"},
    };
    for (const auto& r : rows) {
        // A fresh app per row. The upstream and a single hub entry are set only when the row calls
        // for them.
        test::test_app a{[&](config::settings& s) {
            s.dev = r.dev;
            s.raw["offline_delay_ms"] = 0;
            if (r.with_upstream) {
                s.upstream.url = upstream.base_url();
                s.models = {{"hub", "Hub", "", true, ""}};
            }
        }};
        // The question starts with the #error429 marker, and model is set per row.
        auto body = chat_body("#error429 请回答");
        body["model"] = r.model;
        auto got = ask_on(a, body);
        ASSERT_FALSE(got.empty()) << r.name;
        if (!r.first.empty()) EXPECT_EQ(got.front(), r.first) << r.name;
        EXPECT_EQ(got.back(), r.last) << r.name;
        // When the marker is plain text, the joined answer must quote the whole question.
        if (r.first.empty()) {
            std::string text;
            for (const auto& l : got)
                if (l.rfind("c=", 0) == 0) text += l.substr(2);
            EXPECT_NE(text.find("#error429 请回答"), std::string::npos) << r.name << ": answered as a question";
        }
    }
    // No row reaches the upstream: one is refused and the others are answered offline.
    EXPECT_EQ(upstream.requests(), 0);
}

// Event lines that make one event of about `bytes` bytes: JSON padded with blank data lines.
std::vector<std::string> padded_event(std::size_t bytes) {
    // The first line is a content "x" data line of 46 bytes. Pad lines of 1007 bytes are added
    // until the event reaches bytes. For 1000 KiB that takes 1017 pads, giving 1,024,165 bytes,
    // under 1 MiB. For 1100 KiB it takes 1119 pads, giving 1,126,879 bytes, over it.
    std::string e = R"(data: {"choices":[{"delta":{"content":"x"}}]})" "\n";
    const std::string pad = "data: " + std::string(1000, ' ') + "\n";
    while (e.size() < bytes) e += pad;
    std::vector<std::string> chunks;
    // The event is sent in 64 KiB chunks; no blank line ends it here.
    for (std::size_t at = 0; at < e.size(); at += 64 * 1024) chunks.push_back(e.substr(at, 64 * 1024));
    return chunks;
}

TEST_F(relay_fixture, an_upstream_event_may_not_grow_past_one_mebibyte) {
    auto under = padded_event(1000 * 1024);
    under.insert(under.begin(), chunk(R"({"content":"前"})"));
    // The leading newline follows the last pad's newline, which makes the blank line that ends the
    // big event before [DONE].
    under.push_back("\ndata: [DONE]\n\n");
    upstream.respond({.chunks = under});
    // The whitespace pad lines add nothing, so the page sees only "x".
    EXPECT_EQ(ask(chat_body("q", "bigevent1")), (std::vector<std::string>{"c=前", "c=x", "[DONE]"}));

    // Never ended by a blank line: the relay gives up at the cap and hangs up.
    auto over = padded_event(1100 * 1024);
    over.insert(over.begin(), chunk(R"({"content":"前"})"));
    // hang keeps the connection open, so only the relay's cap can end this call.
    upstream.respond({.chunks = over, .hang = true});
    EXPECT_EQ(ask(chat_body("q", "bigevent2")), (std::vector<std::string>{"c=前", "error:502"}));
    EXPECT_TRUE(upstream.wait_hung_up(std::chrono::seconds(5)));
    // An answer cut off at the cap keeps no record.
    EXPECT_TRUE(record("bigevent2")["data"].empty());
}

std::string decode_base64(std::string_view text) {
    // Decoded output is never longer than its base64 text, so a buffer of the input's length is
    // enough. It is trimmed to n after decoding.
    std::string out(text.size(), '\0');
    std::size_t n = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "(not base64)";
    out.resize(n);
    return out;
}

TEST_F(relay_fixture, only_the_callers_own_picture_reaches_the_upstream_and_only_inline) {
    const std::string png = test::make_picture("png", 40, 30);
    const std::string files = app.settings.files_dir() + "/AI-Plus/";
    // uid-a and uid-b each get the same 40 × 30 PNG.
    cloud::write_file_atomically(files + "uid-a/p.png", png);
    cloud::write_file_atomically(files + "uid-b/p.png", png);
    // big.png is a valid PNG followed by 8 MiB of filler, which pushes it past the 8 MB limit.
    cloud::write_file_atomically(files + "uid-a/big.png", png + std::string(8 * 1024 * 1024, 'x'));
    // note.png has a picture name but HTML content. cut.png is the first half of the PNG.
    cloud::write_file_atomically(files + "uid-a/note.png", "<html>not a picture</html>");
    cloud::write_file_atomically(files + "uid-a/cut.png", png.substr(0, png.size() / 2));
    const std::string user = app.token_for("uid-a") + "_uid-a";
    // The public base URL as the service sees it for a request, derived with settings.public_url.
    const std::string base = signed_post(app.settings, "/ai", chat_body("q")).base_url(app.settings.public_url);

    auto ask_with = [&](const std::string& img, const std::string& who) {
        auto body = chat_body("看图", "picture01");
        body["Plus"] = {{"imgUrl", img}};
        body["user"] = who;
        return ask(body);
    };

    // A full URL, a full URL with a query string, and a bare /files path all resolve to uid-a's
    // own file.
    for (const std::string& own : {base + "/files/AI-Plus/uid-a/p.png", base + "/files/AI-Plus/uid-a/p.png?x-oss-process=image/resize,w_200",
                                   std::string("/files/AI-Plus/uid-a/p.png")}) {
        upstream.respond({.chunks = {chunk(R"({"content":"图"})") + "data: [DONE]\n\n"}});
        ASSERT_EQ(ask_with(own, user).back(), "[DONE]") << own;
        // The picture is the second part of the last message's content, sent inline as a data URL.
        auto part = json::parse(upstream.last_body())["messages"].back()["content"][1]["image_url"]["url"].get<std::string>();
        const std::string prefix = "data:image/png;base64,";
        ASSERT_EQ(part.rfind(prefix, 0), 0u) << own;
        // Decoding and reading the inline picture confirms that the file's own pixels, 40 × 30,
        // were sent.
        auto sent = test::read_picture(decode_base64(part.substr(prefix.size())));
        ASSERT_TRUE(sent) << own;
        EXPECT_EQ(sent->width, 40) << own;
        EXPECT_EQ(sent->height, 30) << own;
    }

    // Counts upstream calls so far; no refused row may add one.
    const int before = upstream.requests();
    struct row {
        std::string img;
        std::string who;
        std::string reason;
    };
    const std::string bad = "close:图片地址无效";
    // These are refused: another user's file, URLs on other hosts or schemes, dot-dot segments
    // both raw and percent-encoded, a missing file, and a request with no valid token. Size,
    // content type and truncated pictures each get their own message.
    for (const auto& r : std::vector<row>{
             {base + "/files/AI-Plus/uid-b/p.png", user, bad},
             {"http://169.254.169.254/latest/meta-data/", user, bad},
             {"http://files.example.test/files/AI-Plus/uid-a/p.png", user, bad},
             {base + "/files/AI-Plus/uid-a/../uid-b/p.png", user, bad},
             {base + "/files/AI-Plus/uid-a/%2e%2e/uid-b/p.png", user, bad},
             {base + "/files/AI-Plus/uid-a/none.png", user, bad},
             {"file:///etc/passwd", user, bad},
             {base + "/files/AI-Plus/uid-a/p.png", "", bad},
             {base + "/files/AI-Plus/uid-a/p.png", "forged_uid-a", bad},
             {base + "/files/AI-Plus/uid-a/big.png", user, "close:图片过大（最大 8 MB）"},
             {base + "/files/AI-Plus/uid-a/note.png", user, "close:图片格式不支持"},
             {base + "/files/AI-Plus/uid-a/cut.png", user, "close:图片无法读取"},
         }) {
        EXPECT_EQ(ask_with(r.img, r.who), std::vector<std::string>{r.reason}) << r.img << " as " << r.who;
    }
    EXPECT_EQ(upstream.requests(), before) << "no refused picture reached the upstream";
}

// A JSON reply for the fake's /models endpoint, 200 unless a status is given.
fake_upstream::reply listing(std::string body, int status = 200) {
    return {.status = status, .content_type = "application/json", .chunks = {std::move(body)}};
}

TEST(upstream_models, without_a_table_the_upstreams_own_models_are_offered_and_accepted) {
    fake_upstream upstream;
    // The listing contains a duplicate id, an entry with no id and one with an empty id. Only the
    // two distinct named ids are offered, in listed order.
    upstream.respond_models(listing(
        R"({"object":"list","data":[{"id":"local-7b","object":"model"},{"id":"deepseek-chat"},{"id":"local-7b"},{"name":"no id"},{"id":""}]})"));
    test::test_app app{[&](config::settings& s) {
        s.upstream.url = upstream.base_url();
        s.upstream.key = "sk-list-key";
    }};
    auto doc = json::parse(app.get("/vexo.json").body);
    EXPECT_EQ(doc["modelList"], json::parse(R"([{"val":"local-7b","name":"local-7b","icon":"vx_hub","bol":true},
                                                 {"val":"deepseek-chat","name":"deepseek-chat","icon":"deepseek","bol":true}])"));
    // The listing is fetched with GET <base>/models and the configured key as a Bearer token.
    EXPECT_NE(upstream.last_models_head().find("GET /v1/models HTTP/1.1"), std::string::npos);
    EXPECT_NE(upstream.last_models_head().find("Authorization: Bearer sk-list-key"), std::string::npos);

    struct row {
        const char* asked;
        const char* sent;  // nullptr: refused
    };
    // Listed ids pass through as they are, and vx_hub goes out as local-7b. An unlisted name is
    // refused, and offline is answered locally.
    for (const auto& r : std::vector<row>{{"deepseek-chat", "deepseek-chat"}, {"local-7b", "local-7b"}, {"vx_hub", "local-7b"},
                                          {"gpt-unknown", nullptr}, {"offline", "offline"}}) {
        upstream.respond({.chunks = {chunk(R"({"content":"好"})") + "data: [DONE]\n\n"}});
        const int before = upstream.requests();
        auto body = chat_body("q");
        body["model"] = r.asked;
        auto got = ask_on(app, body);
        if (std::string_view(r.asked) == "offline") {
            EXPECT_EQ(got.back(), "[DONE]") << "dev mode keeps the offline model";
            EXPECT_EQ(upstream.requests(), before);
        } else if (r.sent) {
            EXPECT_EQ(got.back(), "[DONE]") << r.asked;
            EXPECT_EQ(json::parse(upstream.last_body())["model"], r.sent) << r.asked;
        } else {
            EXPECT_EQ(got, std::vector<std::string>{std::string("close:不支持的模型：") + r.asked});
            EXPECT_EQ(upstream.requests(), before);
        }
    }
    // The listing is read once at startup; none of these requests fetches it again.
    EXPECT_EQ(upstream.model_list_requests(), 1) << "fetched once, not per request";
}

TEST(upstream_models, a_listing_that_fails_is_logged_without_the_key_and_offers_nothing) {
    fake_upstream upstream;
    struct row {
        const char* name;
        fake_upstream::reply reply;
        std::string url;
        const char* log;
    };
    // A port from free_port with nothing listening, used as an upstream that cannot be reached.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::free_port()) + "/v1";
    // Each failure kind logs its own phrase after the GET URL and offers an empty model list.
    const std::vector<row> rows = {
        {"refused", listing(R"({"error":"bad key"})", 401), upstream.base_url(), "was refused: HTTP 401"},
        {"not a listing", listing("<html>hello</html>"), upstream.base_url(), "is not a usable list"},
        {"empty listing", listing(R"({"data":[]})"), upstream.base_url(), "is not a usable list"},
        {"unreachable", listing("{}"), closed, "could not be fetched"},
    };
    for (const auto& r : rows) {
        upstream.respond_models(r.reply);
        // Captures stderr from app construction through the first page load, since the listing
        // fetch and its log happen there.
        testing::internal::CaptureStderr();
        test::test_app app{[&](config::settings& s) {
            s.upstream.url = r.url;
            s.upstream.key = "sk-secret-key";
        }};
        auto doc = json::parse(app.get("/vexo.json").body);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(doc["modelList"], json::array()) << r.name;
        EXPECT_NE(log.find("model list (GET " + r.url + "/models) " + r.log), std::string::npos) << r.name << ": " << log;
        // The key must never appear in the log.
        EXPECT_EQ(log.find("sk-secret-key"), std::string::npos) << r.name;
        // The unreachable upstream cannot answer a chat either, so that row stops here.
        if (r.url == closed) continue;
        // Until the upstream lists its models, the page's names go through unchanged.
        upstream.respond({.chunks = {chunk(R"({"content":"好"})") + "data: [DONE]\n\n"}});
        auto body = chat_body("q");
        body["model"] = "named-by-page";
        // With no usable listing, the page's model name reaches the upstream unchanged.
        EXPECT_EQ(ask_on(app, body).back(), "[DONE]") << r.name;
        EXPECT_EQ(json::parse(upstream.last_body())["model"], "named-by-page") << r.name;
    }
}

TEST(upstream_models, a_due_refresh_replaces_the_list_and_a_failed_one_keeps_it) {
    fake_upstream upstream;
    upstream.respond_models(listing(R"({"data":[{"id":"m-old"}]})"));
    test::test_app app{[&](config::settings& s) { s.upstream.url = upstream.base_url(); }};
    // Every look is due for a refresh here; the one at start uses the ordinary interval.
    keep_upstream_models(app.ctx, {.every = std::chrono::milliseconds(0), .retry = std::chrono::milliseconds(0)});
    auto offered = [&] {
        std::vector<std::string> ids;
        auto doc = json::parse(app.get("/vexo.json").body);
        for (auto& m : doc["modelList"]) ids.push_back(m["val"]);
        return ids;
    };
    using ids = std::vector<std::string>;
    // The list loaded at startup answers the first look.
    EXPECT_EQ(offered(), ids{"m-old"});
    upstream.respond_models(listing(R"({"data":[{"id":"m-new"},{"id":"m-two"}]})"));
    // The look that finds a refresh due answers with the held list. The refresh result shows on
    // the next look.
    EXPECT_EQ(offered(), ids{"m-old"}) << "the held list answers while the refresh runs";
    EXPECT_EQ(offered(), (ids{"m-new", "m-two"}));
    // A 503 listing fails the refresh, and the last good list stays in place.
    upstream.respond_models(listing("oops", 503));
    EXPECT_EQ(offered(), (ids{"m-new", "m-two"}));
    EXPECT_EQ(offered(), (ids{"m-new", "m-two"})) << "a failed refresh keeps the list";
}

}  // namespace
}  // namespace tamsa::chat
