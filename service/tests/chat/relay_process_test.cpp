// The relay in the real binary outside dev mode: what an installed service does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/fake_upstream.hpp"
#include "http/check_value.hpp"
#include "http/event_stream.hpp"
#include "sessions/token_store.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

namespace tamsa::chat {
namespace {

using nlohmann::json;

// Dev mode is off and the client key is fixed; ask uses the same key for the token and the
// signature.
const std::vector<std::string> k_production = {"TAMSA_DEV=0", "TAMSA_CLIENT_KEY=process-client-key", "TAMSA_PAGE_KEY=123"};

// Signs the body the way the page does and posts it to the running process. Refusals also arrive
// with status 200, as events in the body.
std::vector<http::sse_event> ask(const test::running_service& svc, const std::string& question, const std::string& model) {
    json body = {{"messages", {{{"role", "user"}, {"content", question}}}}, {"model", model}, {"id", "process001"}};
    const std::string now = std::to_string(util::now_ms());
    const std::string num = now + ".abcdefghij";
    body["num"] = num;
    body["token"] = http::check::token_for("process-client-key", num);
    const std::string text = body.dump();
    auto reply = svc.request("POST", "/ai", text,
                             {{"Content-Type", "application/json"},
                              {"x-scf-app", "vexo"},
                              {"x-scf-vx", http::check::scf_vx("process-client-key", now, text)}});
    EXPECT_EQ(reply.status, 200);
    return http::parse_events(reply.body);
}

TEST(relay_process, outside_dev_mode_markers_are_text_and_the_upstream_names_the_models) {
    {
        // Without an upstream URL, the "offline" model is answered by the offline responder: the
        // markers are not acted on, every event is unnamed and the last is [DONE]. The service
        // must exit with 0 before the second part starts.
        test::running_service svc{k_production};
        auto events = ask(svc, "#error429 #close 你好", "offline");
        ASSERT_FALSE(events.empty());
        for (const auto& e : events) EXPECT_EQ(e.name, "") << e.data;
        EXPECT_EQ(events.back().data, "[DONE]");
        EXPECT_NE(events.front().data.find("离线应答"), std::string::npos) << "the offline responder answers";
        EXPECT_EQ(svc.stop_gracefully(), 0);
    }

    test::fake_upstream upstream;
    // The model list is served on GET /models. The expected modelList maps each id to val and
    // name, with icon "qwen" for qwen2.5-7b and "vx_hub" for local-7b.
    upstream.respond_models({.content_type = "application/json", .chunks = {R"({"data":[{"id":"local-7b"},{"id":"qwen2.5-7b"}]})"}});
    upstream.respond({.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"好\"}}]}\n\ndata: [DONE]\n\n"}});
    auto env = k_production;
    env.push_back("TAMSA_UPSTREAM_URL=" + upstream.base_url());
    test::running_service svc{env};
    auto list = svc.request("GET", "/vexo.json").json()["modelList"];
    EXPECT_EQ(list, json::parse(R"([{"val":"local-7b","name":"local-7b","icon":"vx_hub","bol":true},
                                    {"val":"qwen2.5-7b","name":"qwen2.5-7b","icon":"qwen","bol":true}])"));
    // Once an upstream is set, "offline" is refused with a single close event, and the marker in
    // the question has no effect.
    auto refused = ask(svc, "#error429", "offline");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].name, "close");
    EXPECT_EQ(refused[0].data, "不支持的模型：offline");
    EXPECT_EQ(ask(svc, "你好", "qwen2.5-7b").back().data, "[DONE]");
    EXPECT_EQ(json::parse(upstream.last_body())["model"], "qwen2.5-7b");
    // The list is fetched once, even though /vexo.json and both questions came after it.
    EXPECT_EQ(upstream.model_list_requests(), 1);
    EXPECT_EQ(svc.stop_gracefully(), 0);
}

TEST(relay_process, a_loop_asks_again_on_its_kept_upstream_connection_until_the_upstream_closes_it) {
    test::fake_upstream upstream;
    upstream.respond_models({.content_type = "application/json", .chunks = {R"({"data":[{"id":"local-7b"}]})"}});
    upstream.respond({.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"好\"}}]}\n\ndata: [DONE]\n\n"},
                      .keep_alive = true});
    auto env = k_production;
    env.push_back("TAMSA_UPSTREAM_URL=" + upstream.base_url());
    // The models reply does not keep its connection alive, so it uses one connection. The three
    // keep-alive questions then share a second one, giving 3 requests over 2 connections.
    env.push_back("TAMSA_THREADS=1");  // one loop, so every question finds the same idle connection
    test::running_service svc{env};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(svc, "你好", "local-7b").back().data, "[DONE]");
    EXPECT_EQ(upstream.requests(), 3);
    EXPECT_EQ(upstream.connections(), 2) << "the model list's, then one for every question";

    // After the upstream closes its idle connection, the next question opens a third connection
    // and still completes.
    upstream.close_idle();
    EXPECT_EQ(ask(svc, "你好", "local-7b").back().data, "[DONE]") << "a closed idle connection is not used";
    EXPECT_EQ(upstream.requests(), 4);
    EXPECT_EQ(upstream.connections(), 3);
    EXPECT_EQ(svc.stop_gracefully(), 0);
}

}  // namespace
}  // namespace tamsa::chat
