// The account object, the account cloud functions and the WeChat stand-in, called through the
// router with built requests against a fresh database and outbox per test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"
#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace tamsa;

namespace {

// Each test gets its own fixture: a temporary data directory, an in-memory database, a token store
// and the account routes. Members initialize in declaration order, and dir, settings, db and
// tokens feed the later ones, so that order must be kept.
class AccountRoutes : public ::testing::Test {
protected:
    // Six random bytes make the directory name unique per test, so one test never reads another's
    // outbox files.
    fs::path dir = fs::temp_directory_path() / ("tamsa-accounts-" + util::random_hex(6));
    config::settings settings = [this] {
        config::settings s;
        s.dev = true;
        s.data_dir = dir.string();
        // A 1500 ms code lifetime, which ExpiredCodeIsRefused steps across exactly.
        s.raw = {{"accounts", {{"code_lifetime_ms", 1500}}}};
        return s;
    }();
    // A private in-memory database, so each test starts with no accounts.
    storage::connection db{":memory:"};
    boost::asio::io_context io;
    // Uses settings.token_lifetime_ms, which TokenExpires assumes to be under eight days.
    sessions::token_store tokens{db, settings.token_lifetime_ms};
    app_context ctx{settings, db, tokens, io};
    http::router routes;
    // The accounts' time: the system's until a test moves it on.
    std::int64_t now = util::now_ms();

    void SetUp() override {
        fs::create_directories(dir);
        auto s = std::make_shared<accounts::account_service>(ctx);
        // Captures this rather than a copy of now, so a change a test makes later is seen on the
        // next call.
        s->clock = [this] { return now; };
        accounts::install_account_routes(routes, s);
    }
    void TearDown() override { fs::remove_all(dir); }

    http::response send(const std::string& method, const std::string& target, std::string body, http::header_map h = {}) {
        // The scan helper's redirect_uri names this same host and port.
        h.emplace("Host", "127.0.0.1:8787");
        auto req = http::request::make(method, target, std::move(body), std::move(h));
        // The handler coroutine runs on io and its result comes back through a future.
        auto f = boost::asio::co_spawn(io, routes.handle(req), boost::asio::use_future);
        // restart is needed because an earlier run in this fixture left io stopped; run then
        // drains all queued work, after which get returns the response or rethrows.
        io.restart();
        io.run();
        return f.get();
    }
    // POST JSON; returns {status, body}.
    std::pair<int, json> post(const std::string& path, const json& body, const std::string& token = "") {
        http::header_map h{{"Content-Type", "application/json"}};
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        auto r = send("POST", path, body.dump(), h);
        // Parsing without exceptions: a body that is not JSON becomes a discarded value instead of
        // failing the test here.
        return {r.status, json::parse(r.body, nullptr, false)};
    }
    std::pair<int, json> object(const std::string& method, const json& arg, const std::string& token = "") {
        return post("/cloud/object/uni-id-co/" + method, arg, token);
    }
    // A cloud function's reply (the `result` member).
    json function(const std::string& name, const json& data, const std::string& token = "") {
        auto [status, body] = post("/cloud/function/" + name, data, token);
        // Cloud functions answer HTTP 200 and carry their own status inside result.
        EXPECT_EQ(status, 200) << body;
        return body["result"];
    }

    std::string last_mailed_code(std::string to) {
        std::vector<fs::path> files;
        // directory_iterator throws when the outbox directory is missing, so this is only called
        // after a mail was sent.
        for (auto& e : fs::directory_iterator(dir / "outbox")) files.push_back(e.path());
        // Files are walked from the last name backwards, so among several mails to one address the
        // one with the greatest file name wins.
        std::sort(files.begin(), files.end());
        to = accounts::normalize_email(to);  // mail goes to the address as the service keeps it
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            std::stringstream text;
            text << std::ifstream(*it).rdbuf();
            std::smatch m;
            std::string t = text.str();
            // The To line must open the file: find has to return position 0, not just any match.
            if (t.find("To: " + to + "\r\n") != 0) continue;
            // Takes the six digits that follow the fixed code phrase of the mail text.
            if (std::regex_search(t, m, std::regex("验证码是 ([0-9]{6})"))) return m[1];
        }
        // Empty when no mail to that address carries a code.
        return {};
    }
    std::string request_code(const std::string& email, const std::string& scene = "register") {
        auto r = function("A_User-EmailCode", {{"email", email}, {"method", "sendCode"}, {"scene", scene}});
        // A refused request still returns whatever code was mailed last, so this check is what
        // flags the failure.
        EXPECT_EQ(r["status"], 200) << r;
        return last_mailed_code(email);
    }
    // Registers and returns the sign-in reply.
    json register_account(const std::string& email, const std::string& password = "abc123") {
        auto code = request_code(email);
        // Registration needs the code mailed to the same address; the nickname n1 shows up later
        // as the profile name.
        auto [status, reply] = object("registerUserByEmail", {{"email", email}, {"password", password}, {"code", code}, {"nickname", "n1"}});
        EXPECT_EQ(status, 200) << reply;
        return reply;
    }
    // Plays the QR page: scan as `persona`, return the code from the redirect.
    std::string scan(const std::string& persona, const std::string& state = "Ab3dE6gH9k") {
        // redirect_uri is the percent-encoded page URL; state and persona go in raw, so callers
        // pass only form-safe values.
        auto r = send("POST", "/dev/wechat/scan",
                      "redirect_uri=http%3A%2F%2F127.0.0.1%3A8787%2Fhtml%2Fwx_bind.html&state=" + state + "&persona=" + persona,
                      {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(r.status, 302) << r.body;
        std::string loc{r.header("Location")};
        std::smatch m;
        // The code part accepts only lower-case hex, matching what dev_codes::issue hands out.
        EXPECT_TRUE(std::regex_match(loc, m, std::regex(R"(http://127\.0\.0\.1:8787/html/wx_bind\.html\?code=([0-9a-f]+)&state=(.*))"))) << loc;
        // state must come back unchanged through its percent encoding.
        EXPECT_EQ(m[2], state);
        return m[1];
    }
};

}  // namespace

TEST_F(AccountRoutes, RegisterWithMailedCodeThenSignIn) {
    // Mixed case on purpose: the login and info calls below use the lower-case spelling.
    auto reg = register_account("New.User@Mail.cn");
    EXPECT_EQ(reg["errCode"], 0);
    EXPECT_EQ(reg["type"], "register");
    ASSERT_TRUE(reg["newToken"]["token"].is_string());
    // tokenExpired is an absolute Unix time in milliseconds, compared here with the wall clock.
    EXPECT_GT(reg["newToken"]["tokenExpired"].get<std::int64_t>(), util::now_ms());

    auto [status, login] = object("login", {{"captcha", "abcdef"}, {"email", "new.user@mail.cn"}, {"password", "abc123"}});
    ASSERT_EQ(status, 200) << login;
    EXPECT_EQ(login["uid"], reg["uid"]);
    auto info = function("A_User-info", {{"email", "new.user@mail.cn"}}, login["newToken"]["token"]);
    EXPECT_EQ(info["status"], 200);
    EXPECT_EQ(info["data"]["email"], "new.user@mail.cn");
    EXPECT_EQ(info["data"]["name"], "n1");
    // An e-mail account starts with no WeChat binding.
    EXPECT_EQ(info["data"]["wx"], false);
    EXPECT_GT(info["data"]["register_date"].get<std::int64_t>(), 0);
}

TEST_F(AccountRoutes, RegistrationRefusals) {
    // The taken address makes the 409 row possible; fresh gets one code that every row reuses.
    register_account("taken@mail.cn");
    auto code = request_code("fresh@mail.cn");
    // wrong differs from the real code whatever digits were mailed.
    std::string wrong = code == "111111" ? "222222" : "111111";
    struct row {
        const char* name;
        json arg;
        int status;
        const char* errCode;
    } rows[] = {
        {"wrong code", {{"email", "fresh@mail.cn"}, {"password", "abc123"}, {"code", wrong}}, 400, "uni-id-email-verify-code-invalid"},
        {"code of another address", {{"email", "other@mail.cn"}, {"password", "abc123"}, {"code", code}}, 400, "uni-id-email-verify-code-invalid"},
        {"weak password", {{"email", "fresh@mail.cn"}, {"password", "abcdef"}, {"code", code}}, 400, "uni-id-invalid-password"},
        {"bad address", {{"email", "fresh@mail"}, {"password", "abc123"}, {"code", code}}, 400, "uni-id-invalid-email"},
        {"address taken", {{"email", "TAKEN@mail.cn"}, {"password", "abc123"}, {"code", code}}, 409, "uni-id-account-exists"},
        {"fields of the wrong type", {{"email", 5}, {"password", json::array()}, {"code", 123456}}, 400, "uni-id-invalid-email"},
    };
    // Every refusal must also carry a non-empty errMsg besides its errCode.
    for (auto& r : rows) {
        auto [status, reply] = object("registerUserByEmail", r.arg);
        EXPECT_EQ(status, r.status) << r.name;
        EXPECT_EQ(reply["errCode"], r.errCode) << r.name;
        EXPECT_TRUE(reply["errMsg"].is_string() && !reply["errMsg"].get<std::string>().empty()) << r.name;
    }
    // The refusals above did not use the code up.
    auto [status, ok] = object("registerUserByEmail", {{"email", "fresh@mail.cn"}, {"password", "abc123"}, {"code", code}});
    // The same code still registers fresh after the six refused attempts.
    EXPECT_EQ(status, 200) << ok;
    // Asking for a register code on a taken address is refused with a message.
    EXPECT_EQ(function("A_User-EmailCode", {{"email", "taken@mail.cn"}, {"method", "sendCode"}, {"scene", "register"}})["msg"], "该邮箱已注册");
}

TEST_F(AccountRoutes, CodeRequests) {
    struct row {
        const char* name;
        json data;
        int status;
    } rows[] = {
        {"bad address", {{"email", "a@b.c"}, {"method", "sendCode"}, {"scene", "register"}}, 400},
        {"unknown scene", {{"email", "a@b.cn"}, {"method", "sendCode"}, {"scene", "login"}}, 400},
        {"unknown method", {{"email", "a@b.cn"}, {"method", "send"}, {"scene", "register"}}, 400},
        {"reset for an unknown address", {{"email", "nobody@b.cn"}, {"method", "sendCode"}, {"scene", "reset-pwd-by-email"}}, 404},
        {"first code", {{"email", "a@b.cn"}, {"method", "sendCode"}, {"scene", "register"}}, 200},
        {"again within the minute", {{"email", "a@b.cn"}, {"method", "sendCode"}, {"scene", "register"}}, 429},
    };
    for (auto& r : rows) {
        auto reply = function("A_User-EmailCode", r.data);
        // Rows run in order: the 429 row follows the first-code row for the same address.
        EXPECT_EQ(reply["status"], r.status) << r.name << " " << reply;
        // A granted request returns a 24-character id, the length random_hex(12) gives.
        if (r.status == 200) EXPECT_EQ(reply["id"].get<std::string>().size(), 24u);
        else EXPECT_FALSE(reply["msg"].get<std::string>().empty()) << r.name;
    }
}

TEST_F(AccountRoutes, ExpiredCodeIsRefused) {
    auto code = request_code("late@mail.cn");
    now += 1500;  // the code lifetime here: the moment of expiry is already too late
    auto [status, reply] = object("registerUserByEmail", {{"email", "late@mail.cn"}, {"password", "abc123"}, {"code", code}});
    // Expiry is inclusive: at issue time plus 1500 the code is already refused with 400.
    EXPECT_EQ(status, 400);
    EXPECT_EQ(reply["errMsg"], "验证码错误或已失效");
    // Until then it works.
    code = request_code("early@mail.cn");
    // This code was issued at the moved-on time, so 1499 ms later it is one millisecond short of
    // expiry and still accepted.
    now += 1499;
    EXPECT_EQ(object("registerUserByEmail", {{"email", "early@mail.cn"}, {"password", "abc123"}, {"code", code}}).first, 200);
}

TEST_F(AccountRoutes, WrongSignInsAreAnsweredAlikeAndThenSlowedDown) {
    register_account("guarded@mail.cn");
    // Wrong password, unknown address, missing password and malformed address must all get the
    // same 401 and message, so the reply does not tell which part failed.
    for (json arg : {json{{"email", "guarded@mail.cn"}, {"password", "abc124"}}, json{{"email", "nobody@mail.cn"}, {"password", "abc123"}},
                     json{{"email", "guarded@mail.cn"}}, json{{"email", "guarded@mail"}, {"password", "abc123"}}}) {
        auto [status, reply] = object("login", arg);
        EXPECT_EQ(status, 401) << arg;
        EXPECT_EQ(reply["errMsg"], "邮箱或密码错误") << arg;
    }
    // One failure so far on this address (the wrong password); the fifth locks it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(object("login", {{"email", "guarded@mail.cn"}, {"password", "wrong1"}}).first, 401);
    // The first failure plus the three in the loop make four, so this fifth one is locked out.
    auto [locked_status, locked] = object("login", {{"email", "guarded@mail.cn"}, {"password", "wrong1"}});
    EXPECT_EQ(locked_status, 429);
    EXPECT_EQ(locked["errCode"], "uni-id-password-error-exceed-limit");
    // The lock message states how many seconds remain.
    EXPECT_TRUE(std::regex_search(locked["errMsg"].get<std::string>(), std::regex("请[0-9]+秒后再试"))) << locked;
    // Even the right password waits out the lock; other addresses are not affected.
    EXPECT_EQ(object("login", {{"email", "guarded@mail.cn"}, {"password", "abc123"}}).first, 429);
    // The lock is per address: a fresh account signs in normally.
    register_account("free@mail.cn");
    EXPECT_EQ(object("login", {{"email", "free@mail.cn"}, {"password", "abc123"}}).first, 200);
}

TEST_F(AccountRoutes, ResetPasswordEndsOldSessionsAndOldPassword) {
    auto reg = register_account("forgot@mail.cn");
    std::string old_token = reg["newToken"]["token"];
    auto code = request_code("forgot@mail.cn", "reset-pwd-by-email");
    auto [bad_status, bad] = object("resetPwdByEmail", {{"email", "forgot@mail.cn"}, {"password", "abc"}, {"code", code}});
    // A too-weak new password is refused without using up the code, as the next call shows.
    EXPECT_EQ(bad_status, 400);
    auto [status, reply] = object("resetPwdByEmail", {{"email", "forgot@mail.cn"}, {"password", "xyz789"}, {"code", code}});
    ASSERT_EQ(status, 200) << reply;
    EXPECT_EQ(reply["errCode"], 0);
    // Only the new password works afterwards.
    EXPECT_EQ(object("login", {{"email", "forgot@mail.cn"}, {"password", "abc123"}}).first, 401);
    EXPECT_EQ(object("login", {{"email", "forgot@mail.cn"}, {"password", "xyz789"}}).first, 200);
    // The token issued at registration no longer authenticates.
    EXPECT_EQ(function("A_User-info", json::object(), old_token)["status"], 401);
    // A registration code does not reset a password.
    auto reg_code = request_code("other@mail.cn");
    // A code from the register scene does not serve the reset scene.
    EXPECT_EQ(object("resetPwdByEmail", {{"email", "other@mail.cn"}, {"password", "xyz789"}, {"code", reg_code}}).first, 400);
}

TEST_F(AccountRoutes, WeChatSignInThroughTheStandIn) {
    // state decodes to a quote, a closing and an opening angle bracket and a letter, and must
    // appear HTML-escaped in the page's hidden field.
    auto page = send("GET", "/dev/wechat/qrconnect?appid=wx0&scope=snsapi_login&redirect_uri=http%3A%2F%2F127.0.0.1%3A8787%2Fhtml%2Fwx_bind.html&state=%22%3E%3Cx&login_type=jssdk", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("value=\"&quot;&gt;&lt;x\""), std::string::npos);  // state echoed escaped
    // Refused: another host, the right page with an added query, another path on this host, and an
    // empty redirect_uri.
    for (const char* other : {"http%3A%2F%2Fevil.example%2Fhtml%2Fwx_bind.html", "http%3A%2F%2F127.0.0.1%3A8787%2Fhtml%2Fwx_bind.html%3Fx%3D1",
                              "http%3A%2F%2F127.0.0.1%3A8787%2Fs%2F1", ""})
        EXPECT_EQ(send("GET", std::string{"/dev/wechat/qrconnect?state=a&redirect_uri="} + other, "").status, 400) << other;
    // The POST route checks redirect_uri too, not only the page.
    EXPECT_EQ(send("POST", "/dev/wechat/scan", "redirect_uri=http%3A%2F%2Fevil.example%2Fhtml%2Fwx_bind.html&state=a&persona=p").status, 400);

    auto code = scan("alice");
    // The first sign-in with a new openid creates an account.
    auto [status, first] = object("loginByWeixin", {{"code", code}});
    ASSERT_EQ(status, 200) << first;
    EXPECT_EQ(first["type"], "register");
    EXPECT_EQ(object("loginByWeixin", {{"code", code}}).first, 401);  // a code works once
    // The same persona yields the same openid, so this signs in to the account made above.
    auto [s2, again] = object("loginByWeixin", {{"code", scan("alice")}});
    EXPECT_EQ(again["type"], "login");
    EXPECT_EQ(again["uid"], first["uid"]);
    // A different persona gives a different openid and so a separate account.
    auto [s3, bob] = object("loginByWeixin", {{"code", scan("bob")}});
    EXPECT_NE(bob["uid"], first["uid"]);
    // The profile's wx field reports true for an account made by WeChat sign-in.
    auto info = function("A_User-info", {{"wx", true}}, again["newToken"]["token"]);
    EXPECT_EQ(info["data"]["wx"], true);
    // An empty code is a bad request (400), not a refused sign-in (401).
    EXPECT_EQ(object("loginByWeixin", {{"code", ""}}).first, 400);
}

TEST_F(AccountRoutes, BindingWeChatToAnEmailAccountAndEmailToAWeChatAccount) {
    std::string token = register_account("mail@mail.cn")["newToken"]["token"];
    // Each call scans anew since a code works only once.
    EXPECT_EQ(object("bindWeixin", {{"code", scan("carol")}}).first, 401);  // needs a signed-in caller
    auto [status, bound] = object("bindWeixin", {{"code", scan("carol")}}, token);
    ASSERT_EQ(status, 200) << bound;
    EXPECT_EQ(function("A_User-info", json::object(), token)["data"]["wx"], true);
    // An account keeps one WeChat binding; a second persona is refused.
    EXPECT_EQ(object("bindWeixin", {{"code", scan("dave")}}, token).second["errMsg"], "当前账号已绑定微信");
    // carol's WeChat now signs in to the e-mail account.
    auto [s1, via_wx] = object("loginByWeixin", {{"code", scan("carol")}});
    // type is login, not register: the binding made carol's openid point at the e-mail account.
    EXPECT_EQ(via_wx["type"], "login");

    // A WeChat-only account adds an e-mail address with the code request id.
    std::string wx_token = object("loginByWeixin", {{"code", scan("erin")}}).second["newToken"]["token"];
    // The account created by erin's WeChat sign-in already counts as bound to WeChat.
    EXPECT_EQ(object("bindWeixin", {{"code", scan("dave")}}, wx_token).second["errMsg"], "当前账号已绑定微信");
    std::string other_token = register_account("mail2@mail.cn")["newToken"]["token"];
    // carol's openid already belongs to the first account, so another account cannot take it.
    EXPECT_EQ(object("bindWeixin", {{"code", scan("carol")}}, other_token).second["errMsg"], "该微信已绑定其他账号");
    auto sent = function("A_User-EmailCode", {{"email", "erin@mail.cn"}, {"method", "sendCode"}, {"scene", "register"}});
    std::string code = last_mailed_code("erin@mail.cn");
    // yzmID is the id the code request returned; a wrong one is refused below.
    json bind = {{"type", "email"}, {"email", "erin@mail.cn"}, {"password", "erin123"}, {"code", code}, {"yzmID", sent["id"]}};
    // Without a token the binding is refused with 401.
    EXPECT_EQ(function("A_User-Bind", bind)["status"], 401);
    auto with = [&](const char* key, const char* value) {
        json changed = bind;
        changed[key] = value;
        return changed;
    };
    // A well-formed id that is not this request's is refused.
    EXPECT_EQ(function("A_User-Bind", with("yzmID", "0123456789abcdef01234567"), wx_token)["status"], 400);
    // An address that already has an account cannot be bound.
    EXPECT_EQ(function("A_User-Bind", with("email", "mail@mail.cn"), wx_token)["msg"], "该邮箱已注册");
    // With the right id, code and token the WeChat account gains the address, and then signs in
    // with the password set here.
    EXPECT_EQ(function("A_User-Bind", bind, wx_token)["status"], 200);
    EXPECT_EQ(function("A_User-info", json::object(), wx_token)["data"]["email"], "erin@mail.cn");
    EXPECT_EQ(object("login", {{"email", "erin@mail.cn"}, {"password", "erin123"}}).first, 200);
    // A second e-mail binding on the same account is refused.
    EXPECT_EQ(function("A_User-Bind", bind, wx_token)["msg"], "当前账号已绑定邮箱");
}

TEST_F(AccountRoutes, ProfileChangesOnlyByItsOwner) {
    auto reg = register_account("owner@mail.cn");
    std::string token = reg["newToken"]["token"], uid = reg["uid"];
    struct row {
        const char* name;
        json data;
        int status;
    } rows[] = {
        {"rename", {{"method", "name"}, {"id", uid}, {"name", "小明"}}, 200},
        {"twenty characters", {{"method", "name"}, {"id", uid}, {"name", "一二三四五六七八九十一二三四五六七八九十"}}, 200},
        {"twenty-one characters", {{"method", "name"}, {"id", uid}, {"name", "一二三四五六七八九十一二三四五六七八九十一"}}, 400},
        {"empty name", {{"method", "name"}, {"id", uid}, {"name", ""}}, 400},
        {"broken UTF-8", {{"method", "name"}, {"id", uid}, {"name", std::string{"\xE4\xB8"}}}, 400},
        {"someone else's id", {{"method", "name"}, {"id", "0123456789abcdef01234567"}, {"name", "x"}}, 403},
        {"wx without a binding stays false", {{"method", "wx"}, {"id", uid}, {"wx", true}}, 200},
        {"unknown method", {{"method", "email"}, {"id", uid}}, 400},
    };
    // Names are limited to 20 characters counted as code points: twenty CJK characters (60 bytes)
    // pass, twenty-one fail.
    for (auto& r : rows) {
        // The broken UTF-8 row holds an incomplete multibyte sequence and is sent as raw text.
        if (std::string{r.name} == "broken UTF-8") {
            // nlohmann refuses to dump invalid UTF-8; send the raw text instead.
            auto res = send("POST", "/cloud/function/A_User-set",
                            "{\"method\":\"name\",\"id\":\"" + uid + "\",\"name\":\"\xE4\xB8\"}",
                            {{"Authorization", "Bearer " + token}});
            auto body = json::parse(res.body, nullptr, false);
            // Either a plain HTTP 400 or a 400 inside result passes, so the check does not depend
            // on which layer rejects the text.
            EXPECT_TRUE(res.status == 400 || (body.is_object() && body["result"]["status"] == 400)) << res.body;
            continue;
        }
        EXPECT_EQ(function("A_User-set", r.data, token)["status"], r.status) << r.name;
    }
    auto info = function("A_User-info", json::object(), token)["data"];
    EXPECT_EQ(info["name"], "一二三四五六七八九十一二三四五六七八九十");
    // Still false: setting wx without an actual binding did not change it.
    EXPECT_EQ(info["wx"], false);
    // Without a token the change is refused with 401.
    EXPECT_EQ(function("A_User-set", {{"method", "name"}, {"id", uid}, {"name", "x"}})["status"], 401);
}

TEST_F(AccountRoutes, TokenExpires) {
    std::string token = register_account("short@mail.cn")["newToken"]["token"];
    EXPECT_EQ(function("A_User-info", json::object(), token)["status"], 200);
    // Only the token store's clock moves; 8 days is 691,200,000 ms ahead of the wall clock.
    tokens.set_clock([]() -> std::int64_t { return util::now_ms() + 8LL * 24 * 3600 * 1000; });  // past the week it lives
    EXPECT_EQ(function("A_User-info", json::object(), token)["status"], 401);
}

TEST_F(AccountRoutes, MalformedRequests) {
    for (const char* path : {"/cloud/object/uni-id-co/login", "/cloud/function/A_User-info"}) {
        // Broken JSON gets 400 on both the cloud object path and the cloud function path.
        auto r = send("POST", path, "{not json", {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << path;
        auto body = json::parse(r.body, nullptr, false);
        // Even then the body keeps the errCode and errMsg shape.
        EXPECT_TRUE(body.contains("errCode") && body.contains("errMsg")) << r.body;
    }
}
