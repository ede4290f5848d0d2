// Two tamsa-service processes on one PostgreSQL database and one shared data directory, as
// behind a load balancer: either serves the same user, and both ride out a database restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/postgres_server.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct two_instances : ::testing::Test {
    test::postgres_server& db = test::shared_postgres();
    test::temp_dir shared;
    std::string url = db.new_database();
    test::running_service a{{"TAMSA_DATABASE_URL=" + url}, shared.path};
    test::running_service b{{"TAMSA_DATABASE_URL=" + url}, shared.path};

    // The dev mailer writes to <data_dir>/outbox, which the instances share.
    std::string mailed_code(const std::string& to) {
        std::vector<fs::path> files;
        for (auto& e : fs::directory_iterator(shared.path + "/outbox")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            std::stringstream text;
            text << std::ifstream(*it).rdbuf();
            std::smatch m;
            std::string t = text.str();
            if (t.find("To: " + to + "\r\n") == 0 && std::regex_search(t, m, std::regex("验证码是 ([0-9]{6})"))) return m[1];
        }
        return {};
    }
    static json db_call(const test::running_service& s, json body, const std::string& token, int want = 200) {
        auto r = s.post_json("/cloud/db", body, token);
        EXPECT_EQ(r.status, want) << r.body;
        return json::parse(r.body, nullptr, false);
    }
    static json get_doc(const test::running_service& s, const std::string& id, const std::string& token) {
        auto reply = db_call(s, {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, token);
        return reply["result"]["data"].empty() ? json{} : reply["result"]["data"][0];
    }
};

}  // namespace

TEST_F(two_instances, serve_one_user_interchangeably_and_recover_from_a_database_restart) {
    // Register on one, sign in on the other.
    const std::string email = "two@mail.cn";
    auto sent = a.post_json("/cloud/function/A_User-EmailCode", {{"email", email}, {"method", "sendCode"}, {"scene", "register"}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    auto reg = b.post_json("/cloud/object/uni-id-co/registerUserByEmail",
                           {{"email", email}, {"password", "abc123"}, {"code", mailed_code(email)}, {"nickname", "n"}});
    ASSERT_EQ(reg.status, 200) << reg.body;
    auto login = a.post_json("/cloud/object/uni-id-co/login", {{"captcha", "abcdef"}, {"email", email}, {"password", "abc123"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = login.json()["newToken"]["token"];
    const std::string registered_token = reg.json()["newToken"]["token"];

    // Tokens from either work on both; a conversation written on one is read on the other.
    auto added = db_call(b, {{"collection", "User-Record"}, {"action", "add"}, {"data", {{"name", "会话"}}}}, token);
    const std::string id = added["result"]["id"];
    EXPECT_EQ(get_doc(a, id, registered_token).value("name", ""), "会话");

    // Both update different fields of that conversation at once: every field survives.
    constexpr int rounds = 25;
    auto writer = [&](const test::running_service& s, std::string prefix) {
        for (int i = 0; i < rounds; ++i)
            db_call(s, {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{prefix + std::to_string(i), i}}}},
                    token);
    };
    std::thread ta{writer, std::cref(a), "a"}, tb{writer, std::cref(b), "b"};
    ta.join();
    tb.join();
    auto doc = get_doc(b, id, token);
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(doc.value("a" + std::to_string(i), -1), i);
        EXPECT_EQ(doc.value("b" + std::to_string(i), -1), i);
    }

    // The database goes away: clear 503s, and a write refused then is not stored.
    db.stop();
    for (auto* s : {&a, &b}) {
        auto r = s->post_json("/cloud/db",
                              {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"lost", true}}}}, token);
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(json::parse(r.body, nullptr, false).value("errCode", ""), "database-unavailable") << r.body;
    }
    db.start();

    // Each instance reconnects by itself; the first calls may still see the old connection fail.
    for (auto* s : {&a, &b}) {
        int status = 0;
        for (int i = 0; i < 50 && status != 200; ++i) {
            auto r = s->post_json("/cloud/db", {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, token);
            status = r.status;
            if (status != 200) {
                EXPECT_EQ(status, 503) << r.body;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_EQ(status, 200);
    }
    db_call(a, {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"after", 1}}}}, token);
    doc = get_doc(b, id, token);
    EXPECT_EQ(doc.value("after", 0), 1);
    EXPECT_FALSE(doc.contains("lost"));
    EXPECT_EQ(doc.value("a0", -1), 0);
}
