// Web search through the chat routes: POST /search, GET /search_img and the web-search switch
// of /ai, against a fake SearxNG-compatible engine (and a fake upstream) on loopback.
#include <gtest/gtest.h>

#include "chat/fake_upstream.hpp"
#include "chat/page_requests.hpp"
#include "search/fake_searxng.hpp"
#include "support/service_fixture.hpp"

namespace tamsa::chat {
namespace {

using nlohmann::json;
using test::lines;

// Three results, of which the middle one has an unusable url and no content; the tests expect it
// to be left out of the list, so the two kept ones are numbered [1] and [2].
const std::string k_results = json({{"query", "天气"},
                                    {"results", json::array({
                                                    {{"url", "https://weather.example/today"}, {"title", "今日天气"}, {"content", "晴，25 度"}},
                                                    {{"url", "not an address"}, {"title", "坏结果"}},
                                                    {{"url", "https://news.example/rain"}, {"title", "降雨新闻"}, {"content", "明天有雨"}},
                                                })}})
                                  .dump();

// The query goes in as a plain string under "messages", which is the form `/search` reads. The
// other fields complete a normal page request.
json search_body(const std::string& query) { return {{"messages", query}, {"Source", "exe"}, {"appName", "搜索"}, {"mobile", false}}; }

// `q` is pasted in unencoded, so callers pass text that is already percent-encoded. For example,
// "%E5%A4%A9%E6%B0%94" is the UTF-8 encoding of 天气.
std::string img_target(const std::string& q) {
    return "/search_img?q=" + q + "&url=http%3A%2F%2F127.0.0.1%3A8787%2Fsearch_img";
}

// `engine` is declared before `app`, so it is constructed first. The settings lambda needs its
// `base_url()` while `app` is being built.
struct SearchRoutes : ::testing::Test {
    test::fake_searxng engine;
    test::test_app app{[this](config::settings& s) {
        s.search.url = engine.base_url();
        s.raw["offline_delay_ms"] = 0;
    }};
};

// The first event is the result list, with `url` renamed to `link` and the bad result dropped.
// Every line between it and `[DONE]` is an answer piece, and the joined answer must cite both kept
// results. The second half checks the image route against the same engine.
TEST_F(SearchRoutes, a_search_streams_the_list_then_an_answer_citing_it_then_done) {
    engine.respond({.body = k_results});
    http::memory_event_stream s;
    auto events = test::stream_on(app, test::signed_post(app.settings, "/search", search_body("天气")), s);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(json::parse(events.front().data),
              json::parse(R"({"Search":[{"link":"https://weather.example/today","title":"今日天气"},
                                        {"link":"https://news.example/rain","title":"降雨新闻"}]})"));
    auto got = lines(events);
    EXPECT_EQ(got.back(), "[DONE]");
    std::string answer;
    // This starts at 1 and stops before the last line, which skips the list event and `[DONE]`.
    // Every line in between must start with "c=".
    for (std::size_t i = 1; i + 1 < got.size(); ++i) {
        ASSERT_EQ(got[i].rfind("c=", 0), 0u) << got[i];
        answer += got[i].substr(2);
    }
    EXPECT_NE(answer.find("[今日天气](https://weather.example/today) [1]"), std::string::npos) << answer;
    EXPECT_NE(answer.find("[降雨新闻](https://news.example/rain) [2]"), std::string::npos) << answer;
    ASSERT_EQ(engine.targets().size(), 1u);
    // Exactly one engine request is made. The UTF-8 query is percent-encoded and `format=json` is
    // added.
    EXPECT_EQ(engine.targets()[0], "/search?q=%E5%A4%A9%E6%B0%94&format=json");

    engine.respond({.body = R"({"results":[{"img_src":"https://img.example/a.jpg"},{"img_src":"javascript:x"},
                                           {"img_src":"http://img.example/b.png"}]})"});
    auto pictures = app.call(test::signed_tool_get(app.settings, img_target("%E5%A4%A9%E6%B0%94")));
    ASSERT_EQ(pictures.status, 200) << pictures.body;
    // The `javascript:` source is dropped, while the https and http ones are kept in order. The
    // image request differs from the text search only by `categories=images`.
    EXPECT_EQ(json::parse(pictures.body), json({"https://img.example/a.jpg", "http://img.example/b.png"}));
    EXPECT_EQ(engine.targets().back(), "/search?q=%E5%A4%A9%E6%B0%94&format=json&categories=images");
}

TEST_F(SearchRoutes, failures_of_the_engine_and_bad_requests_end_with_a_reason) {
    struct row {
        const char* what;
        test::fake_searxng::reply reply;
        std::string query;
        std::vector<std::string> events;
    };
    for (const auto& r : std::vector<row>{
             {"garbage", {.body = "<html>oops</html>"}, "天气", {"close:搜索服务返回了无法识别的结果"}},
             {"error status", {.status = 503, .body = "{}"}, "天气", {"close:搜索服务出错（HTTP 503）"}},
             {"blank query", {.body = k_results}, "   ", {"close:请输入搜索内容"}},
             {"query too long", {.body = k_results}, std::string(501, 'x'), {"close:搜索内容过长（最多 500 字）"}},
         }) {
        engine.respond(r.reply);
        EXPECT_EQ(test::ask_on(app, search_body(r.query), "/search"), r.events) << r.what;
    }
    EXPECT_EQ(test::ask_on(app, search_body(std::string(500, 'x')), "/search").back(), "[DONE]");

    engine.respond({.body = "not json"});
    // On the image route, failures come back as HTTP statuses instead. An engine reply that is not
    // JSON gives 502, an unsigned request gives 403, a 501-character query gives 400, and
    // percent-escapes that do not form valid UTF-8 give 400.
    EXPECT_EQ(app.call(test::signed_tool_get(app.settings, img_target("cat"))).status, 502);
    EXPECT_EQ(app.call(http::request::make("GET", img_target("cat"))).status, 403) << "X-Request-Idx is checked";
    EXPECT_EQ(app.call(test::signed_tool_get(app.settings, img_target(std::string(501, 'x')))).status, 400);
    EXPECT_EQ(app.call(test::signed_tool_get(app.settings, img_target("%FF%FE"))).status, 400);

    // The search URL points at a port from `free_port()` with nothing started on it, so the
    // connection fails and the stream closes with the connect reason.
    test::test_app unreachable{[](config::settings& s) {
        s.search.url = "http://127.0.0.1:" + std::to_string(test::free_port());
    }};
    EXPECT_EQ(test::ask_on(unreachable, search_body("天气"), "/search"), std::vector<std::string>{"close:无法连接搜索服务"});
}

// Thirty image requests pass and the 31st gets 429. The `/search` call right after is refused as
// well, so both routes draw on one budget. The engine saw only the 30 accepted requests, which
// shows refused calls never reach it.
TEST_F(SearchRoutes, a_client_asking_too_often_is_told_to_wait) {
    engine.respond({.body = R"({"results":[]})"});
    for (int i = 0; i < 30; ++i) ASSERT_EQ(app.call(test::signed_tool_get(app.settings, img_target("cat"))).status, 200) << i;
    EXPECT_EQ(app.call(test::signed_tool_get(app.settings, img_target("cat"))).status, 429);
    EXPECT_EQ(test::ask_on(app, search_body("天气"), "/search"), std::vector<std::string>{"error:429"});
    EXPECT_EQ(engine.targets().size(), 30u);
}

// With no search URL set, `/search` closes with a reason and images return an empty array with
// status 200. `/ai` with the network switch on still completes.
TEST(SearchWithoutProvider, search_closes_pictures_are_empty_and_the_switch_works_as_before) {
    test::test_app app{[](config::settings& s) { s.raw["offline_delay_ms"] = 0; }};
    EXPECT_EQ(test::ask_on(app, search_body("天气"), "/search"), std::vector<std::string>{"close:未配置搜索服务"});
    auto pictures = app.call(test::signed_tool_get(app.settings, img_target("cat")));
    EXPECT_EQ(pictures.status, 200);
    EXPECT_EQ(json::parse(pictures.body), json::array());
    auto body = test::chat_body("问题");
    body["appData"]["network"] = true;
    auto got = test::ask_on(app, body);
    EXPECT_NE(got.front().find("refs=3"), std::string::npos) << "the offline responder's sample references";
    EXPECT_EQ(got.back(), "[DONE]");
}

// With the switch on, the engine is asked before the upstream. Its results reach the page as one
// references event (`refs=2`) ahead of the answer, and reach the model inside the first (system)
// message.
TEST(SearchSwitch, the_web_search_switch_gives_the_model_the_results_and_the_page_the_references) {
    test::fake_searxng engine;
    test::fake_upstream upstream;
    test::test_app app{[&](config::settings& s) {
        s.upstream.url = upstream.base_url();
        s.models = {{"hub", "Hub", "", true, "upstream-hub"}};
        s.search.url = engine.base_url();
    }};
    engine.respond({.body = k_results});
    upstream.respond({.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"今天晴 [1]\"}}]}\n\ndata: [DONE]\n\n"}});
    auto body = test::chat_body("今天天气怎样\n请简答", "netswitch1");
    body["appData"]["network"] = true;
    http::memory_event_stream s;
    auto events = test::stream_on(app, test::signed_post(app.settings, "/ai", body), s);
    EXPECT_EQ(lines(events), (std::vector<std::string>{"refs=2", "c=今天晴 [1]", "[DONE]"}));
    auto refs = json::parse(events.front().data)["references"];
    EXPECT_EQ(refs[0]["url"], "https://weather.example/today");
    EXPECT_EQ(refs[0]["title"], "今日天气");
    // `site_name` is the host part of the result's url.
    EXPECT_EQ(refs[1]["site_name"], "news.example");
    // The newline in the question is sent to the engine as a space (%20), between the two encoded
    // lines.
    EXPECT_EQ(engine.targets().at(0), "/search?q=%E4%BB%8A%E5%A4%A9%E5%A4%A9%E6%B0%94%E6%80%8E%E6%A0%B7%20%E8%AF%B7%E7%AE%80%E7%AD%94&format=json");

    auto sent = json::parse(upstream.last_body());
    std::string system = sent["messages"][0]["content"];
    // Each result is written into the system message as "[n] title", then "链接：" with the url, then
    // "摘要：" with the content. The user's text is left untouched as the last message.
    EXPECT_NE(system.find("[1] 今日天气\n链接：https://weather.example/today\n摘要：晴，25 度"), std::string::npos) << system;
    EXPECT_NE(system.find("[2] 降雨新闻"), std::string::npos) << system;
    EXPECT_EQ(sent["messages"].back()["content"], "今天天气怎样\n请简答");

    // Switched off, the engine is not asked; an engine that fails ends the answer with its reason.
    upstream.respond({.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"好\"}}]}\n\ndata: [DONE]\n\n"}});
    EXPECT_EQ(test::ask_on(app, test::chat_body("不联网", "netswitch2")), (std::vector<std::string>{"c=好", "[DONE]"}));
    EXPECT_EQ(engine.targets().size(), 1u);
    engine.respond({.status = 500, .body = "{}"});
    const int asked = upstream.requests();
    // When the engine fails with the switch on, the answer ends with the engine's reason. The
    // upstream request count does not change, so the model is never called.
    EXPECT_EQ(test::ask_on(app, body), std::vector<std::string>{"close:搜索服务出错（HTTP 500）"});
    EXPECT_EQ(upstream.requests(), asked);
}

}  // namespace
}  // namespace tamsa::chat
