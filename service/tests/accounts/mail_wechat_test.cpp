// Outgoing mail (outbox and SMTP to a loopback sink) and the WeChat code exchange against a
// loopback token endpoint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sodium.h>

#include "config/settings.hpp"
#include "loopback_peer.hpp"
#include "mail/mailer.hpp"
#include "util/crypto.hpp"
#include "wechat/provider.hpp"

namespace fs = std::filesystem;
using tamsa::testing::loopback_peer;

namespace {

// The random suffix gives each call its own directory, so leftovers from earlier runs are never
// seen; the caller removes it.
fs::path fresh_dir(const std::string& name) {
    auto d = fs::temp_directory_path() / ("tamsa-" + name + "-" + tamsa::util::random_hex(6));
    fs::create_directories(d);
    return d;
}

// Decodes standard base64 while skipping CR and LF, since mail bodies arrive wrapped in lines. The
// input length bounds the decoded size, and the string is then cut to the bytes actually written.
std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n", &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

}  // namespace

// In dev mode the mailer writes each message as a file under data_dir/outbox. Sorting the names
// must put the later mail last, which the 654321 check confirms.
TEST(Mail, OutboxKeepsOneReadableFilePerMailInOrder) {
    auto dir = fresh_dir("outbox");
    tamsa::config::settings s;
    s.dev = true;
    s.data_dir = dir.string();
    auto m = tamsa::mail::make_mailer(s);
    ASSERT_TRUE(m);
    m->send({"a@b.cn", "验证码", "您的验证码是 123456"});
    m->send({"a@b.cn", "验证码", "您的验证码是 654321"});
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir / "outbox")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    std::stringstream last;
    last << std::ifstream(files.back()).rdbuf();
    EXPECT_NE(last.str().find("To: a@b.cn"), std::string::npos);
    EXPECT_NE(last.str().find("654321"), std::string::npos);
    fs::remove_all(dir);
}

// Outside dev mode with no SMTP host configured, make_mailer returns nothing instead of a mailer.
TEST(Mail, WithoutSmtpOutsideDevModeThereIsNoMailer) {
    tamsa::config::settings s;
    s.dev = false;
    EXPECT_FALSE(tamsa::mail::make_mailer(s));
}

TEST(Mail, SmtpHandsTheMessageToTheServer) {
    std::mutex mu;
    std::vector<std::string> commands;
    std::string data;
    // The sink speaks just enough SMTP for one message: a 220 greeting, a multi-line EHLO reply,
    // 354 then 250 around DATA, 221 on QUIT and 250 for everything else. It runs on the peer's
    // thread, so the mutex guards what it records.
    loopback_peer sink([&](int fd) {
        loopback_peer::write(fd, "220 sink ESMTP\r\n");
        for (;;) {
            std::string line = loopback_peer::read_line(fd);
            if (line.empty()) return;
            std::lock_guard lock{mu};
            // Keeps only the verb, up to the first space or CR, so "MAIL FROM:<...>" is counted as
            // "MAIL".
            commands.push_back(line.substr(0, line.find_first_of(" \r")));
            if (line.rfind("EHLO", 0) == 0) loopback_peer::write(fd, "250-sink\r\n250 8BITMIME\r\n");
            else if (line.rfind("DATA", 0) == 0) {
                loopback_peer::write(fd, "354 go on\r\n");
                // The message ends at a lone dot line; an empty read means the client closed the
                // connection.
                for (std::string l; (l = loopback_peer::read_line(fd)) != ".\r\n" && !l.empty();) data += l;
                loopback_peer::write(fd, "250 queued\r\n");
            } else if (line.rfind("QUIT", 0) == 0) {
                loopback_peer::write(fd, "221 bye\r\n");
                return;
            } else loopback_peer::write(fd, "250 ok\r\n");
        }
    });
    tamsa::config::smtp_settings s;
    s.host = "127.0.0.1";
    s.port = sink.port();
    s.from = "noreply@tamsa.test";
    s.tls = false;
    tamsa::mail::make_smtp_mailer(s)->send({"a@b.cn", "TamsaAI 验证码", "您的验证码是 123456"});
    std::lock_guard lock{mu};
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MAIL"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT"), 1);
    EXPECT_NE(data.find("To: <a@b.cn>"), std::string::npos);
    EXPECT_NE(data.find("Subject: =?UTF-8?B?"), std::string::npos);
    // The body starts after the first blank line. It must be base64 of the UTF-8 text, just as the
    // subject is a UTF-8 B encoded word.
    auto body = data.substr(data.find("\r\n\r\n") + 4);
    EXPECT_EQ(unbase64(body), "您的验证码是 123456");
}

TEST(Mail, SmtpFailureIsReportedNotSwallowed) {
    // The server answers with 554 and hangs up, and send must raise mail_error instead of
    // returning quietly.
    loopback_peer refusing([](int fd) { loopback_peer::write(fd, "554 no service\r\n"); });
    tamsa::config::smtp_settings s;
    s.host = "127.0.0.1";
    s.port = refusing.port();
    s.from = "noreply@tamsa.test";
    s.tls = false;
    EXPECT_THROW(tamsa::mail::make_smtp_mailer(s)->send({"a@b.cn", "s", "b"}), tamsa::mail::mail_error);
}

TEST(WeChat, DevCodesAreSingleUseShortLivedAndStablePerPersona) {
    // Codes live 1000 ms. Each code maps to its persona's openid, which stays the same across
    // codes. A code works once, and one taken at exactly 1000 after issue has expired.
    tamsa::wechat::dev_codes codes{1000};
    auto a1 = codes.issue("alice", 0);
    auto a2 = codes.issue("alice", 0);
    auto b = codes.issue("bob", 0);
    auto late = codes.issue("alice", 0);
    auto openid = codes.take(a1, 10);
    ASSERT_TRUE(openid);
    EXPECT_EQ(codes.take(a2, 10), openid);
    EXPECT_NE(codes.take(b, 10), openid);
    EXPECT_FALSE(codes.take(a1, 10));    // used
    EXPECT_FALSE(codes.take(late, 1000));  // expired
    EXPECT_FALSE(codes.take("made-up", 10));
}

TEST(WeChat, TokenEndpointExchange) {
    struct row {
        const char* name;
        std::string reply;
        std::optional<std::string> openid;
        bool throws;
    };
    std::mutex mu;
    std::string seen_target;
    std::string reply;
    // The endpoint reads the request line, skips headers up to the blank line, records the line
    // and answers with whatever reply the current row set.
    loopback_peer endpoint([&](int fd) {
        std::string request_line = loopback_peer::read_line(fd);
        while (loopback_peer::read_line(fd) != "\r\n") {
        }
        std::lock_guard lock{mu};
        seen_target = request_line;
        loopback_peer::write(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
    });
    tamsa::config::wechat_settings s;
    s.app_id = "wx0123456789abcdef";
    s.app_secret = "secret&x";
    s.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/sns/oauth2/access_token";
    auto provider = tamsa::wechat::make_token_endpoint_provider(s);
    // An errcode reply is a refused code and yields no openid. Non-JSON, or JSON with neither
    // openid nor errcode, must raise exchange_error.
    for (const row& r : std::vector<row>{
             {"openid", R"({"access_token":"t","openid":"oABC"})", "oABC", false},
             {"refused code", R"({"errcode":40029,"errmsg":"invalid code"})", std::nullopt, false},
             {"not JSON", "<html>", std::nullopt, true},
             {"neither", R"({"access_token":"t"})", std::nullopt, true},
         }) {
        {
            std::lock_guard lock{mu};
            reply = r.reply;
        }
        if (r.throws) {
            EXPECT_THROW(provider->openid_for_code("c0de"), tamsa::wechat::exchange_error) << r.name;
        } else {
            EXPECT_EQ(provider->openid_for_code("c0de"), r.openid) << r.name;
        }
    }
    std::lock_guard lock{mu};
    // The '&' in the secret has to be percent-encoded as %26, or it would split the query into an
    // extra parameter.
    EXPECT_NE(seen_target.find("appid=wx0123456789abcdef&secret=secret%26x&code=c0de&grant_type=authorization_code"),
              std::string::npos)
        << seen_target;
}

TEST(WeChat, UnreachableTokenEndpointThrows) {
    int port;
    { loopback_peer gone([](int) {}); port = gone.port(); }
    tamsa::config::wechat_settings s;
    s.token_url = "http://127.0.0.1:" + std::to_string(port) + "/t";
    EXPECT_THROW(tamsa::wechat::make_token_endpoint_provider(s)->openid_for_code("c"), tamsa::wechat::exchange_error);
}
