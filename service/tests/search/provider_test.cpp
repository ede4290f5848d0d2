// The search provider client (search/provider.cpp): reading a SearxNG reply, and calls to a
// fake engine on loopback that answers, fails, stalls or talks nonsense.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "search/fake_searxng.hpp"
#include "search/provider.hpp"
#include "search/web_context.hpp"
#include "support/service_fixture.hpp"

namespace tamsa::search {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Of the nine entries, three are kept. Dropped are the repeated URL, the javascript: and ftp:
// schemes, a non-string URL, a missing URL and an entry that is not an object. The entry with a
// blank title is kept, with its address as the title.
TEST(SearchProvider, reads_web_and_picture_results_and_refuses_what_is_not_a_reply) {
    json results = json::array({
        {{"url", "https://a.example/1"}, {"title", "甲"}, {"content", "甲的摘要"}},
        {{"url", "https://a.example/1"}, {"title", "重复"}},
        {{"url", "javascript:alert(1)"}, {"title", "脚本"}},
        {{"url", "ftp://b.example/"}, {"title", "别的协议"}},
        {{"url", 42}, {"title", "不是文本"}},
        {{"title", "没有地址"}},
        "not an object",
        {{"url", "http://c.example/3"}, {"title", "  "}},
        {{"url", "https://d.example/4"}, {"title", "丁"}, {"img_src", "https://img.example/d.png"}},
    });
    auto web = read_provider_reply(json({{"query", "q"}, {"results", results}}).dump(), category::web);
    ASSERT_TRUE(web.failure.empty()) << web.failure;
    ASSERT_EQ(web.results.size(), 3u);
    EXPECT_EQ(web.results[0].content, "甲的摘要");
    EXPECT_EQ(web.results[1].title, "http://c.example/3") << "a blank title shows the address";
    EXPECT_EQ(web.results[2].url, "https://d.example/4");

    json pictures = json::array();
    // Twenty image results with only 15 distinct addresses, led by a data: URL and a
    // scheme-relative one. Skipping both puts 0.jpg first, and the list is capped at k_max_images.
    for (int i = 0; i < 20; ++i) pictures.push_back({{"img_src", "https://img.example/" + std::to_string(i % 15) + ".jpg"}});
    pictures.insert(pictures.begin(), {{"img_src", "data:image/png;base64,AAAA"}});
    pictures.insert(pictures.begin(), {{"img_src", "//img.example/relative.jpg"}});
    auto images = read_provider_reply(json({{"results", pictures}}).dump(), category::images);
    ASSERT_EQ(images.images.size(), k_max_images);
    EXPECT_EQ(images.images[0], "https://img.example/0.jpg");

    // Thirty distinct addresses, so only the cap limits the count.
    std::vector<json> many(30, {{"url", "https://x.example/"}, {"title", "t"}});
    for (std::size_t i = 0; i < many.size(); ++i) many[i]["url"] = "https://x.example/" + std::to_string(i);
    EXPECT_EQ(read_provider_reply(json({{"results", many}}).dump(), category::web).results.size(), k_max_web_results);

    // An empty body, HTML, an array, an object without results, results that are not an array,
    // truncated JSON and invalid UTF-8 must each give a failure and no results.
    for (const char* garbage : {"", "<html>It works!</html>", "[]", "{}", R"({"results":{}})", R"({"results":"x"})", "{\"results\":[",
                                "\xff\xfe"}) {
        auto got = read_provider_reply(garbage, category::web);
        EXPECT_FALSE(got.failure.empty()) << garbage;
        EXPECT_TRUE(got.results.empty()) << garbage;
    }
}

TEST(SearchProvider, asks_for_json_and_fails_with_a_reason_when_the_engine_does_not_answer_well) {
    test::fake_searxng engine;
    engine.respond({.body = R"({"results":[{"url":"https://a.example/","title":"甲","content":"c"}]})"});
    // The total budget of 500 ms is shorter than the connect budget, and a body over 4096 bytes is
    // refused.
    provider_limits fast{.connect = 1'000ms, .total = 500ms, .max_bytes = 4096};
    auto ok = ask_provider(engine.base_url() + "/", "量子 & 计算?", category::web, fast);
    ASSERT_TRUE(ok.failure.empty()) << ok.failure;
    ASSERT_EQ(ok.results.size(), 1u);
    ask_provider(engine.base_url(), "猫", category::images, fast);
    ASSERT_EQ(engine.targets().size(), 2u);
    // With or without a trailing slash, the base URL leads to /search. The query is UTF-8
    // percent-encoded, including space, & and ?, and format=json is always added.
    EXPECT_EQ(engine.targets()[0], "/search?q=%E9%87%8F%E5%AD%90%20%26%20%E8%AE%A1%E7%AE%97%3F&format=json");
    // Only the images category adds categories=images; the web query above carries no categories
    // parameter.
    EXPECT_EQ(engine.targets()[1], "/search?q=%E7%8C%AB&format=json&categories=images");

    struct row {
        const char* what;
        test::fake_searxng::reply reply;
        const char* reason;
    };
    for (const auto& r : std::vector<row>{
             {"not JSON", {.body = "<html>hello</html>"}, "搜索服务返回了无法识别的结果"},
             {"error status", {.status = 500, .body = "{}"}, "搜索服务出错（HTTP 500）"},
             {"too large", {.body = "{\"results\":[" + std::string(8000, ' ') + "]}"}, "搜索服务返回的内容过大"},
             // Last: the engine stays busy with it after the caller gave up.
             {"slow", {.delay = 1'500ms}, "搜索服务响应超时"},
         }) {
        engine.respond(r.reply);
        auto got = ask_provider(engine.base_url(), "q", category::web, fast);
        EXPECT_EQ(got.failure, r.reason) << r.what;
        EXPECT_TRUE(got.results.empty()) << r.what;
    }

    // Nothing listens on a port that was just free.
    auto closed = ask_provider("http://127.0.0.1:" + std::to_string(test::free_port()), "q", category::web, fast);
    EXPECT_EQ(closed.failure, "无法连接搜索服务");
}

TEST(SearchProvider, results_become_the_list_the_references_and_numbered_context) {
    std::vector<web_result> found{{"https://a.example/x?y=1", "甲", "甲的摘要"}, {"http://user@b.example:8080/", "乙", ""}};
    EXPECT_EQ(search_list(found), json::parse(R"([{"link":"https://a.example/x?y=1","title":"甲"},
                                                  {"link":"http://user@b.example:8080/","title":"乙"}])"));
    auto refs = references(found);
    EXPECT_EQ(refs[0]["site_name"], "a.example");
    EXPECT_EQ(refs[1]["site_name"], "b.example:8080");
    EXPECT_EQ(refs[0]["summary"], "甲的摘要");
    auto text = context_for_model("问题", found);
    // Context entries are numbered from 1, each with title, link and summary lines.
    EXPECT_NE(text.find("[1] 甲\n链接：https://a.example/x?y=1\n摘要：甲的摘要"), std::string::npos) << text;
    EXPECT_NE(text.find("[2] 乙"), std::string::npos);
    // An empty result list still gives context text, which says nothing was found.
    EXPECT_NE(context_for_model("问题", {}).find("没有找到"), std::string::npos);
    // A multi-line question becomes a one-line query, with the newline turned into a space.
    EXPECT_EQ(query_of_question("第一行\n第二行"), "第一行 第二行");
}

}  // namespace
}  // namespace tamsa::search
