// Many clients at once against the real binary, whose database work runs on a thread of its
// own: conversation writers, sign-ins and answered questions side by side must each see their
// own writes, and nothing may be lost or mixed. Worth a run in a -DTAMSA_TSAN=ON build.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/account_store.hpp"
#include "accounts/credentials.hpp"
#include "cloud/document_store.hpp"
#include "http/check_value.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

using namespace tamsa;
using nlohmann::json;

namespace {

constexpr int writers = 6, updates = 15, askers = 3, signers = 2, sign_ins = 3;

json conversation(int turn) {
    return {{"name", "会话"}, {"record", json::array({{{"user", "问"}, {"ai", std::string(2000, 'a')}}})}, {"turn", turn}};
}

// The page's /ai request for a question the offline model answers.
test::http_reply ask(const test::running_service& svc, const std::string& id) {
    const std::string now = std::to_string(util::now_ms());
    const std::string num = now + ".abcdefghij";
    json body = {{"messages", {{{"role", "user"}, {"content", "问题" + id}}}}, {"model", "offline"}, {"id", id},
                 {"num", num}, {"token", http::check::token_for(config::dev_client_key, num)}};
    const std::string text = body.dump();
    return svc.request("POST", "/ai", text,
                       {{"Content-Type", "application/json"},
                        {"x-scf-vx", http::check::scf_vx(config::dev_client_key, now, text)}});
}

}  // namespace

TEST(concurrency, writers_sign_ins_and_streams_at_once_each_see_their_own_writes) {
    test::running_service svc;
    std::vector<std::pair<std::string, std::string>> docs;  // token, document id
    {
        storage::connection db{svc.data_dir() + "/tamsa.db"};
        sessions::token_store tokens{db, 3600'000};
        cloud::document_store store{db};
        for (int i = 0; i < writers; ++i) {
            std::string uid = "uidWriter" + std::to_string(i);
            docs.emplace_back(tokens.issue(uid).token, store.add(cloud::user_record, uid, conversation(-1)));
        }
        std::string hash = accounts::hash_password("abc123");
        for (int i = 0; i < signers; ++i)
            accounts::account_store{db}.create("signer" + std::to_string(i) + "@mail.cn", hash, "", "n", util::now_ms());
    }

    std::atomic<int> failures{0};
    std::vector<std::string> problems(writers + askers + signers);
    std::vector<std::thread> clients;
    for (int w = 0; w < writers; ++w)
        clients.emplace_back([&, w] {
            for (int turn = 0; turn < updates; ++turn) {
                auto r = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "update"},
                                                     {"doc", docs[w].second}, {"data", conversation(turn)}},
                                       docs[w].first);
                if (r.status != 200) ++failures, problems[w] = r.body;
            }
        });
    for (int a = 0; a < askers; ++a)
        clients.emplace_back([&, a] {
            for (int q = 0; q < 2; ++q) {
                std::string id = "conc" + std::to_string(a) + "x" + std::to_string(q) + "abcdef";
                auto answer = ask(svc, id);
                // The record is kept before the page hears the end, so asking for it at once finds it.
                auto kept = svc.request("GET", "/get_record?id=" + id);
                if (answer.body.find("[DONE]") == std::string::npos || kept.json()["data"].size() != 1)
                    ++failures, problems[writers + a] = id + ": " + answer.body.substr(0, 200) + " / " + kept.body;
            }
        });
    for (int s = 0; s < signers; ++s)
        clients.emplace_back([&, s] {
            for (int i = 0; i < sign_ins; ++i) {
                auto r = svc.post_json("/cloud/object/uni-id-co/login",
                                       {{"email", "signer" + std::to_string(s) + "@mail.cn"}, {"password", "abc123"}});
                if (r.status != 200 || !r.json().contains("newToken"))
                    ++failures, problems[writers + askers + s] = r.body.substr(0, 200);
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(failures.load(), 0);
    for (auto& p : problems) EXPECT_EQ(p, "");

    // Every writer's last update is what its document holds.
    for (int w = 0; w < writers; ++w) {
        auto got = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "get"}, {"doc", docs[w].second}},
                                 docs[w].first);
        ASSERT_EQ(got.status, 200) << got.body;
        EXPECT_NE(got.body.find("\"turn\":" + std::to_string(updates - 1)), std::string::npos) << w;
    }
    EXPECT_EQ(svc.stop_gracefully(), 0);
}
