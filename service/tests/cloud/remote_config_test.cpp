/*
 * Tests /vexo.json, the configuration document the client fetches: endpoint addresses built from
 * the request's own Host unless public_url is set, a share address that share_url can override,
 * the offered model list and the guide questions.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/remote_config.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
using nlohmann::json;

TEST(remote_config, names_endpoints_under_the_requests_own_address) {
    test::test_app app;
    // With no public_url set, the addresses use http and the request's Host, port included, and
    // the Origin is echoed back for CORS.
    auto res = app.call(http::request::make("GET", "/vexo.json?q=17340000", {},
                                            {{"Host", "127.0.0.1:45123"}, {"Origin", "tamsa://localhost"}}));
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "tamsa://localhost");
    auto doc = json::parse(res.body);
    EXPECT_EQ(doc["APIURL"], "http://127.0.0.1:45123/ai");
    EXPECT_EQ(doc["APILenovo"], "http://127.0.0.1:45123/lenovo");
    EXPECT_EQ(doc["ShareURL"], "http://127.0.0.1:45123/s/") << "shared answers open on the service itself";
    // Without an upstream only the offline responder's model is offered.
    ASSERT_EQ(doc["modelList"].size(), 1u);
    EXPECT_EQ(doc["modelList"][0]["val"], config::offline_model_id);
    EXPECT_EQ(doc["modelList"][0]["bol"], true);
    // The shipped guide questions have the shape the chat page reads.
    ASSERT_GE(doc["GuideWenList"].size(), 4u);
    // Each guide entry needs a non-empty title and a tag array whose values are only 1, 2 or 3.
    for (auto& g : doc["GuideWenList"]) {
        EXPECT_TRUE(g["title"].is_string() && !g["title"].get<std::string>().empty());
        ASSERT_TRUE(g["tag"].is_array());
        for (auto& t : g["tag"]) EXPECT_TRUE(t == 1 || t == 2 || t == 3) << t;
    }
}

TEST(remote_config, configured_models_and_public_url_win) {
    // The lambda adjusts the settings before the app is built.
    test::test_app app{[](config::settings& s) {
        s.upstream.url = "http://127.0.0.1:9/v1";
        // The trailing slash on public_url is not doubled in the addresses built from it, as /ai
        // and /s/ below show.
        s.public_url = "https://tamsa.example.test/";
        // Each model is given as val, name, icon and bol, then an empty fifth value that does not
        // appear in the reply.
        s.models = {{"m-1", "模型一", "gpt1", true, ""}, {"m-2", "模型二", "glm", false, ""}};
    }};
    auto doc = json::parse(app.get("/vexo.json").body);
    EXPECT_EQ(doc["APIURL"], "https://tamsa.example.test/ai");
    EXPECT_EQ(doc["ShareURL"], "https://tamsa.example.test/s/");
    EXPECT_EQ(doc["modelList"], json::parse(R"([{"val":"m-1","name":"模型一","icon":"gpt1","bol":true},
                                                 {"val":"m-2","name":"模型二","icon":"glm","bol":false}])"));
}

TEST(remote_config, the_share_setting_names_where_shared_answers_open) {
    struct row {
        const char* setting;
        const char* expected;
    };
    // share_url is used as given, with a trailing slash added when it has none, and public_url no
    // longer decides ShareURL once it is set.
    for (const auto& r : std::vector<row>{{"https://share.example.test/s/", "https://share.example.test/s/"},
                                          {"https://share.example.test/c", "https://share.example.test/c/"}}) {
        test::test_app app{[&](config::settings& s) {
            s.public_url = "https://tamsa.example.test";
            s.share_url = r.setting;
        }};
        EXPECT_EQ(json::parse(app.get("/vexo.json").body)["ShareURL"], r.expected) << r.setting;
    }
}
