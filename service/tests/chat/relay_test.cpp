// /ai, /search, /lenovo and /get_record through the real routes, with a fake upstream on
// loopback where an upstream is needed.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "chat/fake_upstream.hpp"
#include "chat/record_store.hpp"
#include "http/check_value.hpp"
#include "sessions/token_store.hpp"
#include "support/service_fixture.hpp"

namespace tamsa::chat {
namespace {

namespace asio = boost::asio;
using test::fake_upstream;
using nlohmann::json;

// Returns the session clock's current milliseconds as decimal text. It is used both as the prefix
// of the token pair's num and as the timestamp that x-scf-vx is computed over.
std::string now_ts() { return std::to_string(sessions::now_ms()); }

// A request as the page sends it: token pair in the body, x-scf-vx over the exact body text.
http::request signed_post(const config::settings& s, const std::string& path, json body) {
    // num is a fresh timestamp plus a fixed ten-letter suffix, and token is derived from it with
    // the client key, so the pair changes with the clock from one call to the next.
    std::string num = now_ts() + ".abcdefghij";
    body["num"] = num;
    body["token"] = http::check::token_for(s.client_key, num);
    // The body is dumped once, and that exact text is both sent and signed. Any edit to the text
    // after this point, as the forged-body case makes, no longer matches x-scf-vx.
    std::string text = body.dump();
    // The header gets its own timestamp, which may be a millisecond later than the one inside num.
    std::string ts = now_ts();
    return http::request::make("POST", path, text,
                               {{"Content-Type", "application/json"},
                                {"x-scf-app", "vexo"},
                                {"x-scf-vx", http::check::scf_vx(s.client_key, ts, text)}});
}

// The body the page sends for one question: a single user message, model hub and temperature 0.5.
// id names the record that /get_record returns later, so each test that reads a record back passes
// its own id.
json chat_body(const std::string& question, const std::string& id = "msgId00001") {
    return {{"messages", {{{"role", "user"}, {"content", question}}}},
            {"model", "hub"},
            {"appID", "vexo"},
            {"type", "role"},
            {"temperature", 0.5},
            {"id", id},
            {"appData", {{"id", "vexo"}, {"emoji", "vx"}, {"img", "./img/logo.png"}}},
            {"userData", {{"emoji", "🐱"}, {"name", "甲"}}}};
}

// The events the page receives, one line each: "name:data" or just data for plain messages.
std::vector<std::string> lines(const std::vector<http::sse_event>& events) {
    // Named events become "name:data", for example "error:429". A bare [DONE] stays as it is.
    // Every other data event is parsed as a chunk and reduced to its parts in the fixed order r=,
    // c=, refs=, search=, so a chunk with content 你好 and one reference gives "c=你好refs=1".
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (!e.name.empty()) {
            out.push_back(e.name + ":" + e.data);
            continue;
        }
        if (e.data == "[DONE]") {
            out.push_back("[DONE]");
            continue;
        }
        // json::parse throws on data that is not JSON, and the throw fails the calling test.
        auto j = json::parse(e.data);
        std::string line;
        // j is not const, so operator[] inserts null for a missing key. An event without choices
        // then yields a null d, whose contains() is false, and only the refs= or search= parts are
        // written.
        const auto& d = j["choices"][0]["delta"];
        if (d.contains("reasoning_content")) line += "r=" + d["reasoning_content"].get<std::string>();
        if (d.contains("content")) line += "c=" + d["content"].get<std::string>();
        if (j.contains("references")) line += "refs=" + std::to_string(j["references"].size());
        if (j.contains("Search")) line += "search=" + std::to_string(j["Search"].size());
        out.push_back(line);
    }
    return out;
}

// Each test gets a fresh fake upstream and an app whose settings point at it. The configure lambda
// reads upstream, so upstream must stay declared before app, because members are built in
// declaration order.
struct relay_fixture : ::testing::Test {
    fake_upstream upstream;
    test::test_app app{[this](config::settings& s) {
        s.upstream.url = upstream.base_url();
        s.upstream.key = "sk-test-key";
        // The last field of each entry is the model name sent upstream. The reasoning test below
        // shows r1 going out as upstream-r1.
        s.models = {{"hub", "Hub", "", true, "upstream-hub"}, {"r1", "R1", "", true, "upstream-r1"}};
        // Names the catalog entry that replaces the page's model when appData.reasoning is true.
        s.raw["reasoning_model"] = "r1";
    }};

    // Runs one request to the end on the app's io_context. co_spawn queues the handler, restart
    // clears the stopped state left by an earlier run, and run returns once no work is left.
    // f.get() rethrows anything the handler threw, and a stream route must return false.
    std::vector<http::sse_event> stream(http::request req, http::memory_event_stream& s) {
        auto f = asio::co_spawn(app.io, app.routes.handle(req, s), asio::use_future);
        app.io.restart();
        app.io.run();
        auto rejected = f.get();
        EXPECT_FALSE(rejected) << "a stream route answers with events";
        return s.events();
    }
    // Signs the body, streams it through the route and reduces the events to lines.
    std::vector<std::string> ask(json body, const std::string& path = "/ai") {
        http::memory_event_stream s;
        return lines(stream(signed_post(app.settings, path, std::move(body)), s));
    }
    // Reads the record back through the public route, not the store, so the stored shape is what
    // the page would get.
    json record(const std::string& id) { return json::parse(app.get("/get_record?id=" + id).body); }
};

// Wraps one delta object as an SSE data event ended by a blank line. For example,
// chunk(R"({"content":"!"})") gives data: {"choices":[{"delta":{"content":"!"}}]} followed by two
// newlines.
std::string chunk(const std::string& delta) { return "data: {\"choices\":[{\"delta\":" + delta + "}]}\n\n"; }

TEST_F(relay_fixture, relays_a_stream_split_at_every_offset_and_keeps_the_record) {
    // The stream mixes a comment line, a role-only delta, reasoning_content, a <think> block
    // inside content, a CRLF-ended event carrying references, and the closing [DONE].
    const std::string wire = ": keep-alive\r\n\r\n" + chunk(R"({"role":"assistant"})") +
                             chunk(R"({"reasoning_content":"想"})") + chunk(R"({"content":"<think>plan</think>\n"})") +
                             "data: {\"choices\":[{\"delta\":{\"content\":\"你好\"}}],\"references\":[{\"title\":\"t\"}]}\r\n\r\n" +
                             chunk(R"({"content":"!"})") + "data: [DONE]\n\n";
    // The keep-alive comment and the role-only delta give no line. "<think>plan</think>\n" comes
    // out as reasoning "plan", with its trailing newline dropped.
    const std::vector<std::string> expected = {"r=想", "r=plan", "c=你好refs=1", "c=!", "[DONE]"};
    // cut 0 sends the whole stream in one chunk. Every other cut splits it in two at that byte,
    // including inside a multi-byte character and between CR and LF, and the page must see the
    // same lines every time.
    for (std::size_t cut = 0; cut < wire.size(); ++cut) {
        fake_upstream::reply r;
        r.chunks = cut == 0 ? std::vector<std::string>{wire} : std::vector<std::string>{wire.substr(0, cut), wire.substr(cut)};
        upstream.respond(r);
        // A distinct id per cut keeps each run's record apart.
        std::string id = "split" + std::to_string(cut);
        ASSERT_EQ(ask(chat_body("问题", id)), expected) << "split at " << cut;
    }
    // split7 is one of the completed runs. Its answer joins the content pieces, and its reasoning
    // joins reasoning_content with the <think> text.
    auto rec = record("split7");
    ASSERT_EQ(rec["data"].size(), 1u);
    EXPECT_EQ(rec["data"][0]["question"], "问题");
    EXPECT_EQ(rec["data"][0]["answer"], "你好!");
    EXPECT_EQ(rec["data"][0]["reasoning"], "想plan");
    // Only the emoji of userData is stored; the name sent in chat_body does not come back.
    // appLoadHtml is false because appData carried no loadhtml.
    EXPECT_EQ(rec["data"][0]["userData"], json({{"emoji", "🐱"}}));
    EXPECT_EQ(rec["data"][0]["appLoadHtml"], false);
}

TEST_F(relay_fixture, upstream_call_carries_model_key_instruction_and_switches) {
    upstream.respond({.chunks = {chunk(R"({"content":"ok"})") + "data: [DONE]\n\n"}});
    auto body = chat_body("写诗");
    // reasoning swaps in reasoning_model's upstream name. loadhtml and Plus.content both add text
    // to the system message, which is checked below.
    body["appData"]["reasoning"] = true;
    body["appData"]["loadhtml"] = true;
    body["Plus"] = {{"content", "文档正文"}};
    ASSERT_EQ(ask(body).back(), "[DONE]");

    // The request line is the configured base URL's path followed by /chat/completions, and the
    // configured key goes out as a Bearer token.
    EXPECT_NE(upstream.last_head().find("POST /v1/chat/completions "), std::string::npos);
    EXPECT_NE(upstream.last_head().find("Authorization: Bearer sk-test-key"), std::string::npos);
    auto sent = json::parse(upstream.last_body());
    EXPECT_EQ(sent["model"], "upstream-r1") << "the reasoning switch picks the reasoning model";
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["temperature"], 0.5);
    // The system message is built first and the page's question goes last.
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
    // An HTTP error status becomes error:<status>. An error object inside the stream becomes
    // error:429 after the content already relayed. A dropped connection, or a stream that just
    // ends without [DONE], becomes error:502.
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
        // A failed answer keeps no record even when part of it was already shown.
        EXPECT_TRUE(record(id)["data"].empty()) << r.name;
    }
}

TEST_F(relay_fixture, unreachable_upstream_is_a_502) {
    // A separate app whose upstream points at a port taken from free_port with nothing listening,
    // so the connection attempt fails.
    test::test_app down{[](config::settings& s) {
        s.upstream.url = "http://127.0.0.1:" + std::to_string(test::free_port()) + "/v1";
        s.models = {{"hub", "Hub", "", true, ""}};
    }};
    http::memory_event_stream s;
    auto req = signed_post(down.settings, "/ai", chat_body("q"));
    auto f = asio::co_spawn(down.io, down.routes.handle(req, s), asio::use_future);
    // down.io has never run, so it needs no restart first.
    down.io.run();
    f.get();
    EXPECT_EQ(lines(s.events()), std::vector<std::string>{"error:502"});
}

TEST_F(relay_fixture, page_going_away_cancels_the_upstream_call_and_keeps_what_was_shown) {
    // hang makes the fake send its one piece and then keep the connection open without ending the
    // response.
    upstream.respond({.chunks = {chunk(R"({"content":"已显示"})")}, .hang = true});
    http::memory_event_stream s;
    // The page stream closes itself after its first flush, so the relay finds the page gone once
    // the first piece is out.
    s.close_after_flushes(1);
    auto events = stream(signed_post(app.settings, "/ai", chat_body("q", "gone00001")), s);
    EXPECT_EQ(lines(events), std::vector<std::string>{"c=已显示"});
    // Blocks for up to five seconds until the relay has closed its upstream connection.
    EXPECT_TRUE(upstream.wait_hung_up(std::chrono::seconds(5))) << "the upstream connection was closed";
    auto rec = record("gone00001");
    // Unlike an upstream failure, a page that leaves still gets a record holding what it was
    // shown.
    ASSERT_EQ(rec["data"].size(), 1u);
    EXPECT_EQ(rec["data"][0]["answer"], "已显示");
}

TEST_F(relay_fixture, page_leaving_while_the_upstream_is_silent_ends_the_call) {
    upstream.respond({.chunks = {chunk(R"({"content":"先到"})")}, .hang = true});
    http::memory_event_stream s;
    auto req = signed_post(app.settings, "/ai", chat_body("q", "silent0001"));
    // The timer closes the page stream 300 ms in, while the upstream sends nothing more. The relay
    // has to notice without waiting for any upstream bytes.
    asio::steady_timer leave(app.io, std::chrono::milliseconds(300));
    leave.async_wait([&](auto) { s.close(); });
    auto started = std::chrono::steady_clock::now();
    auto f = asio::co_spawn(app.io, app.routes.handle(req, s), asio::use_future);
    app.io.restart();
    app.io.run();
    f.get();
    // Finishing in under five seconds shows the call ended on the page closing rather than on some
    // upstream timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(lines(s.events()), std::vector<std::string>{"c=先到"}) << "the piece went out before the upstream ended";
    EXPECT_TRUE(upstream.wait_hung_up(std::chrono::seconds(5)));
}

TEST_F(relay_fixture, refused_requests_get_a_close_event_and_reach_no_upstream) {
    // This reply only gives a request that got through something to finish on. requests() below
    // must stay at zero.
    upstream.respond({.chunks = {"data: [DONE]\n\n"}});
    auto good = signed_post(app.settings, "/ai", chat_body("q"));

    auto forged = good;
    forged.body.replace(forged.body.find("\"q\""), 3, "\"x\"");  // body changed after signing
    auto no_vx = good;
    no_vx.headers.erase("x-scf-vx");
    // The token is swapped after signing, so both the token and the body text differ from what
    // signed_post produced.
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
    // A messages value made only of spaces counts as an empty search.
    auto empty_search = signed_post(app.settings, "/search", {{"messages", "  "}});

    struct row {
        const char* name;
        http::request req;
        std::string expected;
    };
    // Each refusal is a single close event whose data is the message shown to the page.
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
    // Issues a session token for uid-a through the app's token store.
    std::string token = app.token_for("uid-a");
    struct row {
        std::string user;
        std::string owner;
    };
    int n = 0;
    // user has the form token_uid. The uid becomes the owner only when the token was issued for
    // that same uid. A token for another uid, an unknown token or no token leaves the owner empty.
    for (const auto& r : std::vector<row>{{token + "_uid-a", "uid-a"},
                                          {token + "_uid-b", ""},
                                          {"forged_uid-a", ""},
                                          {"_uid-a", ""}}) {
        upstream.respond({.chunks = {chunk(R"({"content":"a"})") + "data: [DONE]\n\n"}});
        std::string id = "owner" + std::to_string(n++);
        auto body = chat_body("q", id);
        body["user"] = r.user;
        ask(body);
        // Reads the store directly to see uid, which the checks here make through the stored row
        // rather than /get_record.
        record_store store(app.db);
        auto rec = store.get(id);
        // The record is kept in every row; only its owner differs.
        ASSERT_TRUE(rec) << r.user;
        EXPECT_EQ(rec->uid, r.owner) << r.user;
    }
}

struct offline_fixture : relay_fixture {
    // A second app whose settings set no upstream, with offline_delay_ms at 0 so offline answers
    // are not paced. It lives beside the inherited upstream and app.
    test::test_app offline{[](config::settings& s) { s.raw["offline_delay_ms"] = 0; }};

    // Same run-to-completion steps as stream, but on the offline app's io_context, and without
    // checking the handler's return value.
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
    // The offline answer quotes the question, and appData is stored exactly as sent.
    EXPECT_NE(rec["data"][0]["answer"].get<std::string>().find("离线问题"), std::string::npos);
    EXPECT_EQ(rec["data"][0]["appData"], json({{"id", "vexo"}, {"emoji", "vx"}, {"img", "./img/logo.png"}}));

    // The #error429 marker makes the offline model send one piece and then error:429, and like a
    // real failure it leaves no record.
    EXPECT_EQ(ask_offline(chat_body("#error429 q", "offline002")), (std::vector<std::string>{"c=这段文字会被错误提示替换。", "error:429"}));
    EXPECT_TRUE(json::parse(offline.get("/get_record?id=offline002").body)["data"].empty());

    // The #think marker puts thinking inside the answer text, and the stored record separates it
    // into reasoning.
    ask_offline(chat_body("#think", "offline003"));
    auto think = json::parse(offline.get("/get_record?id=offline003").body)["data"][0];
    EXPECT_EQ(think["answer"], "完成") << "thoughts written inside the answer are kept as reasoning";
    EXPECT_EQ(think["reasoning"], "离线思考中");

    // An offline search sends its three results first and ends with [DONE].
    auto search = ask_offline({{"messages", "天气"}, {"appName", "搜索"}, {"mobile", false}}, "/search");
    EXPECT_EQ(search.front(), "search=3");
    EXPECT_EQ(search.back(), "[DONE]");
}

TEST_F(offline_fixture, get_record_answers_an_empty_list_for_unknown_or_odd_ids) {
    // An unknown id, a missing id, an id with quote and operator characters, and an empty id all
    // answer 200 with an empty list.
    for (const char* target : {"/get_record?id=nothere", "/get_record", "/get_record?id=%27%20OR%201%3D1", "/get_record?id="}) {
        auto r = offline.get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(json::parse(r.body), json({{"data", json::array()}})) << target;
    }
}

TEST_F(offline_fixture, lenovo_suggests_from_the_corpus_and_guide_questions_for_signed_requests) {
    auto get = [&](const std::string& q, bool sign) {
        // The url parameter is part of the query, so it is covered by the signature over the
        // canonical query parameters.
        std::string target = "/lenovo?q=" + q + "&url=http%3A%2F%2F127.0.0.1%3A8787%2Flenovo";
        auto req = http::request::make("GET", target);
        if (sign) {
            std::string ts = now_ts();
            // X-Request-Idx is computed from the client key, the page key, a timestamp and the
            // canonical form of the query.
            req.headers.emplace("X-Request-Idx", http::check::request_idx(offline.settings.client_key, offline.settings.page_key, ts,
                                                                          http::check::canon(req.query_params())));
        }
        return offline.call(req);
    };
    auto r = get("%E5%A6%82%E4%BD%95", true);  // 如何
    ASSERT_EQ(r.status, 200);
    auto list = json::parse(r.body);
    ASSERT_FALSE(list.empty());
    // rfind from position 0 is a starts-with test: every suggestion must begin with the query.
    for (const auto& item : list) EXPECT_EQ(item["q"].get<std::string>().rfind("如何", 0), 0u) << item;

    auto guide = json::parse(get("%E9%87%8F%E5%AD%90%E7%BA%A0%E7%BC%A0", true).body);  // 量子纠缠
    ASSERT_FALSE(guide.empty());
    // A query that matches a guide topic puts the guide question first.
    EXPECT_EQ(guide[0]["q"], "用三句话解释什么是量子纠缠");

    // The same query without X-Request-Idx is refused with 403.
    EXPECT_EQ(get("%E5%A6%82%E4%BD%95", false).status, 403);
    // An empty q gives an empty array, not an error.
    EXPECT_EQ(json::parse(get("", true).body), json::array());
}

}  // namespace
}  // namespace tamsa::chat
