// The real binary on a loopback port: what only a running process shows.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/document_store.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
using nlohmann::json;

namespace {

// Tokens for users of the running service, issued straight into its database.
std::string sign_in(const test::running_service& svc, const std::string& uid) {
    // The user's documents are created and the token issued in the service's own database file, so
    // the running process sees both at once.
    storage::connection db{svc.data_dir() + "/tamsa.db"};
    cloud::create_user_documents(db, uid, {{"name", uid}});
    return sessions::token_store{db, 3600'000}.issue(uid).token;
}

}  // namespace

TEST(service_process, answers_over_http_with_cors_limits_and_json_errors) {
    test::running_service svc{{"TAMSA_ORIGINS=tamsa://localhost"}};

    auto vexo = svc.request("GET", "/vexo.json?q=17657600");
    ASSERT_EQ(vexo.status, 200);
    // APIURL is expected to be the service's own base URL followed by /ai.
    EXPECT_EQ(vexo.json()["APIURL"], svc.base_url() + "/ai");

    // A preflight from the allowed origin gets 204 with that origin echoed back.
    auto pre = svc.request("OPTIONS", "/cloud/db", {},
                           {{"Origin", "tamsa://localhost"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.headers["access-control-allow-origin"], "tamsa://localhost");

    auto head = svc.request("HEAD", "/vexo.json");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // HEAD reports the same length as the GET above but sends no body.
    EXPECT_EQ(head.headers["content-length"], vexo.headers["content-length"]);

    // A 40 MiB body without a token is refused as too large, and the refusal is itself JSON.
    auto big = svc.request("POST", "/cloud/db", std::string(40 * 1024 * 1024, 'x'), {{"Content-Type", "application/json"}});
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.json()["errCode"], "body-too-large");

    EXPECT_EQ(svc.request("GET", "/no/such/api.json").status, 404) << "no dist/ here: a JSON 404";
    EXPECT_EQ(svc.request("PUT", "/cloud/db").json()["errCode"], "method-not-allowed");
    EXPECT_EQ(svc.stop_gracefully(), 0);
}

TEST(service_process, a_second_user_and_a_guest_get_nothing_of_the_first_users_data) {
    test::running_service svc;
    auto alice = sign_in(svc, "uidAlice");
    auto bob = sign_in(svc, "uidBob");
    auto id = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "add"}, {"data", {{"name", "私密"}}}},
                            alice)
                  .json()["result"]["id"]
                  .get<std::string>();

    struct row {
        json body;
        std::string token;
        int status;
    };
    // An empty token sends the request with no sign-in, as a guest.
    const std::string guest;
    // For bob, a get by id and a get with no filter return 200 but empty data. An update or remove
    // by id gets 404, as if the document did not exist. Naming alice's uid in a filter or in new
    // data gets 403. The guest can read nothing and is refused removal with 401.
    const row rows[] = {
        {{{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, bob, 200},
        {{{"collection", "User-Record"}, {"action", "get"}, {"where", {{"uid", "uidAlice"}}}}, bob, 403},
        {{{"collection", "User-Record"}, {"action", "get"}}, bob, 200},
        {{{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"name", "x"}}}}, bob, 404},
        {{{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, bob, 404},
        {{{"collection", "User-Record"}, {"action", "remove"}, {"where", {{"uid", "uidAlice"}}}}, bob, 403},
        {{{"collection", "User-Record"}, {"action", "add"}, {"data", {{"uid", "uidAlice"}}}}, bob, 403},
        {{{"collection", "User-Info"}, {"action", "update"}, {"doc", "uidAlice"}, {"data", {{"name", "x"}}}}, alice, 403},
        {{{"collection", "Record_Plus"}, {"action", "add"}, {"data", {{"content", "x"}}}}, alice, 403},
        {{{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, guest, 200},
        {{{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, guest, 401},
    };
    for (auto& r : rows) {
        auto res = svc.post_json("/cloud/db", r.body, r.token);
        EXPECT_EQ(res.status, r.status) << r.body.dump() << " -> " << res.body;
        // A 200 must come with empty data, so no allowed read leaks any of alice's document.
        if (r.status == 200) EXPECT_TRUE(res.json()["result"]["data"].empty()) << res.body;
    }
    // After every refused attempt, alice still reads her one document with its original name.
    auto mine = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, alice);
    ASSERT_EQ(mine.json()["result"]["data"].size(), 1u);
    EXPECT_EQ(mine.json()["result"]["data"][0]["name"], "私密") << "unchanged after every attempt";
}

TEST(service_process, refuses_to_start_without_a_client_key_outside_dev_mode) {
    test::temp_dir dir;
    // Dev mode is off and no client key is set, so the process is expected to refuse during
    // startup.
    auto run = test::run_until_exit({"TAMSA_DEV=0"}, dir.path);
    EXPECT_EQ(run.exit_status, 2) << "a settings error, not a crash or a failed start: " << run.output;
    EXPECT_NE(run.output.find("tamsa-service: no client key: set TAMSA_CLIENT_KEY"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/tamsa.db")) << "refused before touching the data";
}

TEST(service_process, every_answered_write_survives_a_sigkill) {
    test::temp_dir dir;
    // Appended by the writer thread, counted by this one.
    std::mutex answered_mutex;
    // Holds the ids of adds whose reply arrived, starting with conv. Every one must be readable
    // after the kill.
    std::vector<std::string> answered;
    auto answered_count = [&] {
        std::lock_guard lock{answered_mutex};
        return answered.size();
    };
    std::string token;
    {
        test::running_service svc{{}, dir.path};
        token = sign_in(svc, "uidK");
        auto conv = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "add"}, {"data", {{"n", 0}}}},
                                  token)
                        .json()["result"]["id"]
                        .get<std::string>();
        answered.push_back(conv);
        std::atomic<bool> stop{false};
        std::atomic<bool> writer_ended{false};
        std::atomic<int> updated{0};
        std::thread writer([&] {
            // Adds and updates alternate; a write counts once its reply arrived.
            for (int i = 1; !stop; ++i) {
                try {
                    auto add = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "add"},
                                                           {"data", {{"n", i}, {"text", std::string(2000, 'w')}}}},
                                             token);
                    // A non-200 reply or an exception ends the loop, so writer_ended is set and
                    // the wait below stops.
                    if (add.status != 200) break;
                    std::string id = add.json()["result"]["id"];
                    {
                        std::lock_guard lock{answered_mutex};
                        answered.push_back(std::move(id));
                    }
                    auto upd = svc.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "update"},
                                                           {"doc", conv}, {"data", {{"n", i}}}},
                                             token);
                    if (upd.status != 200) break;
                    // updated holds the last i whose update was answered. A later update may have
                    // been applied but its reply lost to the kill, so the check below allows a
                    // larger n.
                    updated = i;
                } catch (const std::exception&) {
                    break;  // the process died under us
                }
            }
            writer_ended = true;
        });
        // A writer that stopped early fails the assertion below rather than hanging the test.
        while (answered_count() < 150 && !writer_ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The process is killed in the middle of the writer's stream of requests.
        svc.kill_hard();
        // stop is set only after the kill, so the writer's request in flight fails and it leaves
        // through the break.
        stop = true;
        writer.join();  // from here on only this thread touches `answered`
        ASSERT_GE(answered.size(), 150u);

        // A new process on the same directory opens the database left by the killed one.
        test::running_service again{{}, dir.path};
        storage::connection db{dir.path + "/tamsa.db"};
        // SQLite's integrity_check returns the single row "ok" when it finds no corruption.
        EXPECT_EQ(db.query_text("PRAGMA integrity_check"), "ok");
        for (auto& id : answered) {
            auto got = again.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, token);
            // Each add that was answered must still exist, one document per id.
            ASSERT_EQ(got.json()["result"]["data"].size(), 1u) << "answered add lost: " << id;
        }
        auto conv_doc = again.post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "get"}, {"doc", conv}}, token)
                            .json()["result"]["data"][0];
        EXPECT_GE(conv_doc["n"].get<int>(), updated.load()) << "answered update lost";
    }
}
