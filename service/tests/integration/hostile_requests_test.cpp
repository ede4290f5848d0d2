// The real binary under hostile requests: bodies built to crash a parser, parallel guesses,
// floods of mail and connections. After each the process must still answer.
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/account_store.hpp"
#include "accounts/credentials.hpp"
#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

using namespace tamsa;
using nlohmann::json;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Opens the running service's own SQLite file from the test process and issues a session token
// that lasts 3,600,000 ms (one hour). The service accepts it because both read the same database.
std::string token_for(const test::running_service& svc, const std::string& uid) {
    storage::connection db{svc.data_dir() + "/tamsa.db"};
    return sessions::token_store{db, 3600'000}.issue(uid).token;
}

// The account is written straight to the database with the password passed through
// accounts::hash_password, so signing in with the plain password matches it.
void add_account(const test::running_service& svc, const std::string& email, const std::string& password) {
    storage::connection db{svc.data_dir() + "/tamsa.db"};
    accounts::account_store{db}.create(email, accounts::hash_password(password), "", "n", util::now_ms());
}

// A settings file in `dir` with the given "accounts" block, named by TAMSA_CONFIG.
std::string config_with(const test::temp_dir& dir, const json& settings) {
    // Returns an environment assignment, not the path. The caller passes it to running_service so
    // the process reads these settings at start.
    std::string path = dir.path + "/settings.json";
    std::ofstream{path} << settings.dump();
    return "TAMSA_CONFIG=" + path;
}

// x-scf-vx over the exact body, so /ai and /search get as far as parsing it.
std::map<std::string, std::string> signed_headers(const std::string& body) {
    // The signature covers the timestamp and the exact body text. The same string must then be
    // sent as the body, or the check fails before parsing.
    std::string ts = std::to_string(util::now_ms());
    return {{"Content-Type", "application/json"}, {"x-scf-vx", http::check::scf_vx(config::dev_client_key, ts, body)}};
}

bool is_json_error(const test::http_reply& r) {
    // With exceptions disabled, a body that is not JSON parses to a discarded value, which is not
    // an object. An HTML page or empty body therefore counts as a failure instead of throwing.
    auto j = json::parse(r.body, nullptr, false);
    return r.status >= 400 && j.is_object() && j.contains("errCode") && j["errCode"].is_string() &&
           !j["errCode"].get<std::string>().empty();
}

// A bare TCP connection that has sent nothing yet. Tests use it to hold a connection place or to
// stream a body by hand.
tcp::socket connect_to(asio::io_context& io, const test::running_service& svc) {
    tcp::socket s{io};
    s.connect({asio::ip::make_address("127.0.0.1"), svc.port()});
    return s;
}

}  // namespace

TEST(hostile_requests, bodies_built_to_break_the_parser_get_json_errors_on_every_json_route) {
    test::running_service svc;
    std::string token = token_for(svc, "uidH");  // signed in: the largest body limits apply

    // Builds n nested `{"a":` openings that are never closed, so each body is both deeply nested
    // and truncated.
    auto deep_objects = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "{\"a\":";
        return s;
    };
    // The small ones fit even the smallest limits (16 KiB), so every parser sees them.
    const std::pair<const char*, std::string> bodies[] = {
        {"deep arrays", std::string(7'000, '[') + std::string(7'000, ']')},
        {"deep objects", deep_objects(3'000)},
        {"deeper arrays", std::string(100'000, '[') + std::string(100'000, ']')},
        {"deeper objects", deep_objects(50'000)},
        {"2 MB of brackets", "{\"messages\":" + std::string(2'000'000, '[')},
        {"2 MB of brackets, closed", "{\"messages\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}"},
        {"invalid UTF-8", "{\"email\":\"\xff\xfe\xc3\",\"messages\":\"\xed\xa0\x80\"}"},
        {"huge exponent", "{\"n\":1e999999,\"temperature\":1e400}"},
        {"huge integer", "{\"n\":" + std::string(5000, '9') + "}"},
        {"truncated", R"({"messages":[{"role":"user","content":"hi")"},
        {"array", "[1,2,3]"},
        {"string", "\"text\""},
        {"null", "null"},
        {"empty", ""},
    };
    // These routes report failures as a JSON object carrying a non-empty errCode string. The chat
    // routes below answer inside their event stream instead.
    const char* json_routes[] = {
        "/cloud/db",
        "/cloud/function/A_User-info",
        "/cloud/function/A_User-set",
        "/cloud/function/A_User-EmailCode",
        "/cloud/function/A_User-Bind",
        "/cloud/object/uni-id-co/login",
        "/cloud/object/uni-id-co/registerUserByEmail",
        "/cloud/object/uni-id-co/resetPwdByEmail",
        "/cloud/object/uni-id-co/loginByWeixin",
        "/cloud/object/uni-id-co/bindWeixin",
    };
    for (auto& [name, body] : bodies) {
        for (const char* route : json_routes) {
            // An empty body is a call without arguments to a cloud function: not an error there.
            if (body.empty() && std::string_view{route}.starts_with("/cloud/function/")) continue;
            auto r = svc.request("POST", route, body, {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}});
            EXPECT_TRUE(is_json_error(r)) << name << " -> " << route << ": " << r.status << " " << r.body.substr(0, 200);
        }
        // The chat routes refuse in their own protocol: one `close` event with the reason.
        for (const std::string route : {"/ai", "/search"}) {
            // Signing this very body lets the request past the signature check, so only body
            // parsing can refuse it. The unsigned copy below must get a different close reason,
            // which shows the signature is checked before the body is judged.
            auto r = svc.request("POST", route, body, signed_headers(body));
            // A search carries one short query: a larger body is refused from its head.
            if (route == "/search" && body.size() > 64 * 1024) {
                EXPECT_EQ(r.status, 413) << name;
                EXPECT_TRUE(is_json_error(r)) << name;
                continue;
            }
            EXPECT_EQ(r.status, 200) << name << " -> " << route;
            EXPECT_NE(r.body.find("event: close\ndata: 请求格式错误"), std::string::npos)
                << name << " -> " << route << ": " << r.body.substr(0, 200);
            auto unsigned_reply = svc.request("POST", route, body, {{"Content-Type", "application/json"}});
            EXPECT_NE(unsigned_reply.body.find("event: close\ndata: 请求校验失败"), std::string::npos)
                << name << " unsigned -> " << route;
        }
    }
    // After every malformed body on every route, a plain GET must still get a 200 from the same
    // process.
    auto alive = svc.request("GET", "/vexo.json");
    EXPECT_EQ(alive.status, 200) << "the service still answers";
    EXPECT_EQ(svc.stop_gracefully(), 0) << "and stops cleanly";
}

TEST(hostile_requests, parallel_wrong_passwords_get_no_more_guesses_than_the_lock_allows) {
    test::running_service svc;
    add_account(svc, "target@mail.cn", "abc123");
    // 23 concurrent wrong passwords is far more than the lock allows, so most must be refused.
    constexpr int parallel = 23;
    std::vector<std::future<test::http_reply>> replies;
    for (int i = 0; i < parallel; ++i)
        replies.push_back(std::async(std::launch::async, [&svc, i] {
            return svc.post_json("/cloud/object/uni-id-co/login", {{"email", "target@mail.cn"}, {"password", "wrong" + std::to_string(i)}});
        }));
    // The right password arrives while the wrong ones are still being hashed: had they not
    // been counted on arrival, it would be one more guess and get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto right = svc.post_json("/cloud/object/uni-id-co/login", {{"email", "target@mail.cn"}, {"password", "abc123"}});
    EXPECT_EQ(right.status, 429) << right.body;

    int wrong = 0, locked = 0;
    for (auto& f : replies) {
        auto r = f.get();
        // Every reply must be a 401 or a 429 with the lock's errCode. Anything else is reported,
        // so the sum check below accounts for all 23.
        if (r.status == 401) ++wrong;
        else if (r.status == 429 && r.json()["errCode"] == "uni-id-password-error-exceed-limit") ++locked;
        else ADD_FAILURE() << r.status << " " << r.body;
    }
    // Five free failures: the fifth already locks, so at most four are told "wrong password".
    EXPECT_LE(wrong, 4);
    EXPECT_EQ(wrong + locked, parallel);
}

TEST(hostile_requests, sign_ins_and_code_mails_are_limited_per_client_address_and_per_mailbox) {
    test::temp_dir dir;
    // The limits are cut to 3 sign-ins and 3 code mails per address and 2 per mailbox, with a 1 ms
    // resend gap, so each limit is reached within a few requests.
    std::string config = config_with(dir, {{"accounts",
                                            {{"sign_ins_per_address", 3}, {"codes_per_address", 3}, {"codes_per_email", 2},
                                             {"code_resend_gap_ms", 1}}}});
    test::running_service svc{{config}, dir.path};

    // Sign-ins: wrong passwords for different mailboxes, so only the address limit applies.
    auto login = [&](int i, const std::string& from) {
        // The last argument is the client address the request comes from. Each 127.0.0.x is
        // loopback, so the test can act as several addresses.
        return svc.request("POST", "/cloud/object/uni-id-co/login",
                           json{{"email", "who" + std::to_string(i) + "@mail.cn"}, {"password", "abc123"}}.dump(),
                           {{"Content-Type", "application/json"}}, from);
    };
    // None of these mailboxes has an account, so each attempt is a 401. Three attempts use up the
    // per-address budget of 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login(i, "127.0.0.1").status, 401) << i;
    // The fourth attempt from the same address is refused before any password check. It carries
    // the same errCode a locked account gets.
    auto refused = login(3, "127.0.0.1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["errCode"], "uni-id-password-error-exceed-limit");
    EXPECT_EQ(login(4, "127.0.0.2").status, 401) << "another address is not held back";

    // Code mails: per mailbox (two), then per sending address (three).
    auto send_code = [&](const std::string& email, const std::string& from) {
        auto r = svc.request("POST", "/cloud/function/A_User-EmailCode",
                             json{{"method", "sendCode"}, {"scene", "register"}, {"email", email}}.dump(),
                             {{"Content-Type", "application/json"}}, from);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the shortened resend gap
        // The outcome is read from result.status inside the JSON reply, not from the HTTP status.
        return r.json()["result"]["status"].get<int>();
    };
    EXPECT_EQ(send_code("victim@mail.cn", "127.0.0.1"), 200);
    EXPECT_EQ(send_code("victim@mail.cn", "127.0.0.2"), 200);
    EXPECT_EQ(send_code("victim@mail.cn", "127.0.0.3"), 429) << "a third mail to one mailbox, from anywhere";
    EXPECT_EQ(send_code("a@mail.cn", "127.0.0.1"), 200);
    EXPECT_EQ(send_code("b@mail.cn", "127.0.0.1"), 200);
    EXPECT_EQ(send_code("c@mail.cn", "127.0.0.1"), 429) << "a fourth mail from one address";
    EXPECT_EQ(send_code("c@mail.cn", "127.0.0.4"), 200);
}

TEST(hostile_requests, every_route_refuses_a_body_larger_than_it_needs_before_reading_it) {
    test::running_service svc;
    std::string token = token_for(svc, "uidB");
    struct row {
        const char* method;
        const char* target;
        std::size_t size;
        bool signed_in;
        int expect;  // 413, or any status but 413
    };
    // The same 70 KiB body is refused on /cloud/db and /cloud/upload without a token but not with
    // one, so the limit depends on being signed in. The 17 KiB rows exceed the smallest 16 KiB
    // limit.
    const row rows[] = {
        {"POST", "/cloud/db", 70 * 1024, false, 413},
        {"POST", "/cloud/db", 70 * 1024, true, 0},
        {"POST", "/cloud/upload", 70 * 1024, false, 413},
        {"POST", "/cloud/upload", 70 * 1024, true, 0},
        {"POST", "/cloud/object/uni-id-co/login", 17 * 1024, false, 413},
        {"POST", "/cloud/function/A_User-set", 65 * 1024, true, 413},
        {"POST", "/ai", 9 * 1024 * 1024, false, 413},
        {"POST", "/search", 9 * 1024 * 1024, false, 413},
        {"GET", "/vexo.json", 17 * 1024, false, 413},
        {"POST", "/no/such/route", 17 * 1024, false, 413},
    };
    for (auto& r : rows) {
        std::map<std::string, std::string> h{{"Content-Type", "application/json"}};
        if (r.signed_in) h["Authorization"] = "Bearer " + token;
        // The body is only spaces, so a non-413 answer may still be an error of another kind.
        // These rows check only that the size limit was not what refused it.
        auto reply = svc.request(r.method, r.target, std::string(r.size, ' '), h);
        if (r.expect == 413) {
            EXPECT_EQ(reply.status, 413) << r.target << " " << r.size;
            EXPECT_TRUE(is_json_error(reply)) << reply.body;
        } else {
            EXPECT_NE(reply.status, 413) << r.target << " signed in";
        }
    }
}

TEST(hostile_requests, connections_past_the_cap_get_a_json_503_until_others_close) {
    // The connection cap is set to 4 through the environment for this process only.
    test::running_service svc{{"TAMSA_MAX_CONNECTIONS=4"}};
    ASSERT_EQ(svc.request("GET", "/vexo.json").status, 200);
    asio::io_context io;
    std::vector<tcp::socket> idle;
    // Four silent connections fill every place, so the next request's connection is past the cap.
    for (int i = 0; i < 4; ++i) idle.push_back(connect_to(io, svc));
    auto refused = svc.request("GET", "/vexo.json");
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(is_json_error(refused)) << refused.body;
    EXPECT_EQ(refused.json()["errCode"], "busy");

    idle.clear();  // closing them frees their places
    int status = 0;
    // Closing on the client side reaches the server a little later, so this retries up to 200
    // times at 10 ms intervals, about two seconds.
    for (int i = 0; i < 200 && status != 200; ++i) {
        status = svc.request("GET", "/vexo.json").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 200);
}

TEST(hostile_requests, bodies_in_flight_share_one_memory_budget) {
    test::temp_dir dir;
    // The shared budget for bodies in flight is 1,048,576 bytes.
    test::running_service svc{{config_with(dir, {{"max_body_memory_bytes", 1024 * 1024}})}, dir.path};
    asio::io_context io;
    // A slow sender holds 800 KB of the budget while its body is still arriving.
    auto slow = connect_to(io, svc);
    // Content-Length announces 800,000 bytes but only 1000 are sent, so the body is left
    // unfinished. The sleep gives the server time to reserve this connection's share.
    std::string head = "POST /ai HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 800000\r\n\r\n";
    asio::write(slow, asio::buffer(head + std::string(1000, ' ')));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // 800,000 more bytes on top of the 800,000 already reserved exceeds 1,048,576, so this is
    // refused with 503. The two-byte "{}" below still fits.
    auto second = svc.request("POST", "/ai", std::string(800'000, ' '), {{"Content-Type", "application/json"}});
    EXPECT_EQ(second.status, 503);
    EXPECT_TRUE(is_json_error(second)) << second.body;
    EXPECT_EQ(svc.request("POST", "/ai", "{}", signed_headers("{}")).status, 200) << "small bodies still fit";

    slow.close();
    int status = 0;
    for (int i = 0; i < 200 && status != 200; ++i) {
        // This unsigned 800,000-byte body can only get a 200 once the slow connection's
        // reservation has been returned to the budget.
        status = svc.request("POST", "/ai", std::string(800'000, ' '), {{"Content-Type", "application/json"}}).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 200) << "the budget comes back when the slow sender goes";
}
