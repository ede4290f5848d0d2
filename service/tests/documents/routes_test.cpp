// /get_docs and /uploadDoc through the real routes, token store and database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/fixtures.hpp"
#include "http/check_value.hpp"
#include "http/message.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

using namespace tamsa;
using nlohmann::json;
using tamsa::testing::fake_site;

namespace {

// UTF-8 bytes of the separator that joins the three parts of a token triple.
const std::string k_omicron = "\xCE\xBF";

// The current time in milliseconds as decimal text, the timestamp form used by pair nums and check
// values.
std::string now_text() { return std::to_string(util::now_ms()); }

struct documents_app {
    test::test_app app{[](config::settings& s) { s.fetch_allow = {"127.0.0.1"}; }};
    std::string alice_token = app.token_for("alice");
    std::string bob_token = app.token_for("bob");

    // JSON text carried in the X-Request-paramsx header.
    static std::string identity(const std::string& uid, const std::string& token) {
        return json{{"uid", uid}, {"token", token}}.dump();
    }
    // "<pair token>ο<num>ο<uid>" as the page builds it.
    std::string triple(const std::string& uid) const {
        // num is a millisecond timestamp plus a fixed suffix, and the pair token is computed from
        // client_key and that num. A num stamped 1000 is refused even with a correctly computed
        // token, so the timestamp's age is checked.
        std::string num = now_text() + ".a1b2c3d4e5";
        return http::check::token_for(app.settings.client_key, num) + k_omicron + num + k_omicron + uid;
    }
    // The check value is computed from both keys, the current time and the canonical form of the
    // parsed identity, which binds it to that identity.
    std::string request_idx(const std::string& identity_text) const {
        return http::check::request_idx(app.settings.client_key, app.settings.page_key, now_text(),
                                        http::check::canon(json::parse(identity_text)));
    }

    http::response get_docs(const std::string& url, const std::string& uid, const std::string& token_triple,
                            const std::string& header) {
        // The identity header is added only when non-empty, so the missing-header case can be
        // sent.
        http::header_map h{{"Host", "127.0.0.1:8787"}};
        if (!header.empty()) h.emplace("X-Request-paramsx", header);
        return app.call(http::request::make("GET", "/get_docs?url=" + http::percent_encode(url) + "&uid=" +
                                                       http::percent_encode(uid) + "&token=" +
                                                       http::percent_encode(token_triple),
                                            {}, std::move(h)));
    }
    http::response get_docs(const std::string& url) {
        // The fully valid request for alice, the baseline that each refusal row departs from.
        return get_docs(url, "alice", triple("alice"), identity("alice", alice_token));
    }

    http::response upload(const std::string& name, const std::string& bytes, const std::string& header,
                          std::optional<std::string> idx = std::nullopt) {
        const std::string boundary = "----tamsa-test-boundary";
        // The file travels as a single multipart field named file.
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
        http::header_map h{{"Host", "127.0.0.1:8787"}, {"Content-Type", "multipart/form-data; boundary=" + boundary}};
        if (!header.empty()) h.emplace("X-Request-paramsx", header);
        // X-Request-Idx is always set. It is computed over the identity header, or over "{}" when
        // there is none, unless the caller passes its own value.
        h.emplace("X-Request-Idx", idx ? *idx : request_idx(header.empty() ? "{}" : header));
        return app.call(http::request::make("POST", "/uploadDoc", std::move(body), std::move(h)));
    }
    http::response upload(const std::string& name, const std::string& bytes) {
        return upload(name, bytes, identity("alice", alice_token));
    }

    // What /cloud/db gives this caller for a Record_Plus id.
    json read_back(const std::string& id, const std::string& token) {
        // Returns result.data from a Record_Plus get made with the given token; the tests treat it
        // as an array that is empty when the caller may not see the record.
        auto r = app.post_json("/cloud/db", {{"collection", "Record_Plus"}, {"action", "get"}, {"doc", id}}, token);
        return json::parse(r.body)["result"]["data"];
    }
};

// Returns an empty string when there is no message field; json::parse throws on a body that is not
// JSON.
std::string message_of(const http::response& r) { return json::parse(r.body).value("message", ""); }

std::string cjk(std::size_t n) {
    // Each 字 is one token by the counting rule, so cjk(n) is worth exactly n tokens and lets tests
    // land on limits exactly.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "字";
    return s;
}

// A docx of exactly `size` bytes: a small document and a stored padding member.
std::string docx_of_size(std::size_t size) {
    // Padding is stored, so the archive grows byte for byte with pad. A 1000-byte build measures
    // the overhead, and the second build adds size - probe. For example, a probe of 1,500 with
    // size 5,999,999 gives a pad of 5,999,499. size must be at least probe - 1000.
    auto build = [](std::size_t pad) {
        return tamsa::testing::make_docx("<w:p><w:r><w:t>padded</w:t></w:r></w:p>", {{"pad.bin", std::string(pad, 'p'), true}});
    };
    std::size_t probe = build(1000).size();
    return build(1000 + size - probe);
}

}  // namespace

TEST(DocumentsRoutes, get_docs_refuses_callers_who_do_not_prove_their_sign_in) {
    documents_app d;
    fake_site site{{{"/", fake_site::page("<p>Hello there, reader.</p>")}}};
    auto alice_header = documents_app::identity("alice", d.alice_token);
    struct row {
        const char* what;
        std::string uid, triple, header;
    } rows[] = {
        {"no identity header", "alice", d.triple("alice"), ""},
        {"wrong sign-in token", "alice", d.triple("alice"), documents_app::identity("alice", "f00d")},
        {"another user's token", "alice", d.triple("alice"), documents_app::identity("alice", d.bob_token)},
        {"query names another uid", "bob", d.triple("bob"), alice_header},
        {"triple names another uid", "alice", d.triple("bob"), alice_header},
        {"forged pair", "alice", "0badc0de" + k_omicron + now_text() + ".a1b2c3d4e5" + k_omicron + "alice", alice_header},
        {"stale pair", "alice",
         http::check::token_for(d.app.settings.client_key, "1000.a1b2c3d4e5") + k_omicron + "1000.a1b2c3d4e5" + k_omicron + "alice",
         alice_header},
        {"token without separators", "alice", "alice", alice_header},
        {"header not JSON", "alice", d.triple("alice"), "{uid:"},
    };
    // Each row changes one part of the valid request, and every row must get the same 401 and
    // message; the final call shows that the valid request passes against the same site.
    for (auto& r : rows) {
        auto res = d.get_docs(site.url("/"), r.uid, r.triple, r.header);
        EXPECT_EQ(res.status, 401) << r.what;
        EXPECT_EQ(message_of(res), "请先登录") << r.what;
    }
    EXPECT_EQ(d.get_docs(site.url("/")).status, 200);
}

TEST(DocumentsRoutes, upload_refuses_callers_who_do_not_prove_their_sign_in) {
    documents_app d;
    EXPECT_EQ(d.upload("a.txt", "text", "").status, 401);
    EXPECT_EQ(d.upload("a.txt", "text", documents_app::identity("alice", "f00d")).status, 401);
    EXPECT_EQ(d.upload("a.txt", "text", documents_app::identity("bob", d.alice_token)).status, 401);
    auto header = documents_app::identity("alice", d.alice_token);
    // A well-formed timestamp with a wrong check value gets 403, not 401, because the identity
    // itself is valid.
    auto forged = d.upload("a.txt", "text", header, now_text() + ".0badc0de");
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(message_of(forged), "请求校验失败");
    // A check value computed over someone else's identity does not carry over.
    auto other = d.upload("a.txt", "text", header, d.request_idx(documents_app::identity("bob", d.bob_token)));
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(d.upload("a.txt", "text", header).status, 200);
}

TEST(DocumentsRoutes, get_docs_answers_title_icon_tokens_and_content) {
    documents_app d;
    fake_site site{{{"/short", fake_site::page("<title>短文</title><link rel=icon href=i.png><p>你好，世界 hello</p>")},
                    {"/gbk", fake_site::page("<p>\xD6\xD0\xCE\xC4</p>", "text/html; charset=gbk")},
                    {"/long", fake_site::page("<title>Long</title><article><p>" + cjk(2500) + "</p></article>")},
                    {"/image", fake_site::page("GIF89a", "image/gif")},
                    {"/empty", fake_site::page("<script>only()</script>")}}};
    auto r = d.get_docs(site.url("/short"));
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = json::parse(r.body);
    EXPECT_EQ(j["title"], "短文");
    EXPECT_EQ(j["icon"], site.url("/i.png"));
    EXPECT_EQ(j["content"], "你好，世界 hello");
    // 你, 好, ，, 世 and 界 count 5, and hello costs 2, which makes 7. A reply this short carries no
    // id.
    EXPECT_EQ(j["tokens"], 7);
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(json::parse(d.get_docs(site.url("/gbk")).body)["content"], "中文");

    auto long_reply = json::parse(d.get_docs(site.url("/long")).body);
    // 2500 tokens is long enough for the text to be stored, so the reply carries an id whose
    // record holds the content.
    EXPECT_EQ(long_reply["tokens"], 2500);
    ASSERT_TRUE(long_reply.contains("id"));
    EXPECT_TRUE(d.read_back(long_reply["id"], d.alice_token)[0]["content"] == cjk(2500));

    // A non-HTML type gets 415, a page with no readable text 422, and a 404 from the site 502.
    EXPECT_EQ(d.get_docs(site.url("/image")).status, 415);
    EXPECT_EQ(d.get_docs(site.url("/empty")).status, 422);
    auto missing = d.get_docs(site.url("/nothing-here"));
    EXPECT_EQ(missing.status, 502);
    EXPECT_EQ(message_of(missing), "网页获取失败");
}

TEST(DocumentsRoutes, get_docs_refuses_unsupported_links_with_a_message) {
    documents_app d;
    for (std::string url : {"", "ftp://example.com/a", "file:///etc/passwd", "http://10.0.0.1/", "http://[::1]:1/"}) {
        auto r = d.get_docs(url);
        EXPECT_EQ(r.status, 400) << url;
        EXPECT_EQ(message_of(r), "不支持的链接地址") << url;
    }
}

TEST(DocumentsRoutes, upload_size_boundary_is_six_million_bytes) {
    documents_app d;
    // The limit excludes 6,000,000 itself: 5,999,999 bytes pass and 6,000,000 bytes get 413.
    auto below = docx_of_size(5'999'999);
    ASSERT_EQ(below.size(), 5'999'999u);
    auto ok = d.upload("big.docx", below);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(json::parse(ok.body)["data"]["content"], "padded");
    auto at = docx_of_size(6'000'000);
    ASSERT_EQ(at.size(), 6'000'000u);
    auto refused = d.upload("big.docx", at);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(message_of(refused), "文档大小不能超过 6MB");
}

TEST(DocumentsRoutes, upload_checks_type_and_content_and_enforces_the_token_limit) {
    documents_app d;
    // The extension is matched without regard to case. short costs 2 tokens and note 1, which
    // makes 3, and the short reply has no id.
    auto ok = d.upload("Notes.TXT", "short note");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(json::parse(ok.body), (json{{"code", 200}, {"data", {{"content", "short note"}, {"tokens", 3}}}}));

    // Judged by the last extension, so archive.txt.zip is refused like a file with no extension at
    // all.
    for (const char* name : {"tool.exe", "noextension", "archive.txt.zip"})
        EXPECT_EQ(message_of(d.upload(name, "x")), "暂不支持该文件类型") << name;
    auto broken = d.upload("a.pdf", "%PDF-1.7 garbage");
    EXPECT_EQ(broken.status, 422);
    EXPECT_EQ(message_of(broken), "文档解析失败，文件可能已损坏或加密");
    // Text that is only whitespace is refused like an empty extraction.
    EXPECT_EQ(d.upload("blank.txt", " \n\n ").status, 422);

    auto at_limit = d.upload("limit.txt", cjk(30000));
    ASSERT_EQ(at_limit.status, 200);
    EXPECT_EQ(json::parse(at_limit.body)["data"]["tokens"], 30000);
    // 30000 tokens are accepted and 30001 get 413.
    auto over = d.upload("over.txt", cjk(30001));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(message_of(over), "文档内容超出30000 Tokens限制");
    // This is one token and far under 6 MB, so the 413 comes from a further limit on the text
    // rather than on its tokens.
    EXPECT_EQ(d.upload("spaces.txt", "a" + std::string(1'100'000, ' ')).status, 413);
}

TEST(DocumentsRoutes, a_long_text_is_kept_for_its_owner_only) {
    documents_app d;
    // Up to 2000 tokens the text is only returned. At 2001 it is also stored, and an id comes
    // back.
    auto short_reply = json::parse(d.upload("short.md", cjk(2000)).body)["data"];
    EXPECT_FALSE(short_reply.contains("id"));
    EXPECT_TRUE(short_reply["content"] == cjk(2000));

    auto reply = d.upload("long.md", cjk(2001));
    ASSERT_EQ(reply.status, 200);
    auto data = json::parse(reply.body)["data"];
    ASSERT_TRUE(data.contains("id"));
    EXPECT_TRUE(data["content"] == cjk(2001));
    std::string id = data["id"];

    auto own = d.read_back(id, d.alice_token);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own[0]["content"] == cjk(2001));
    EXPECT_EQ(own[0]["uid"], "alice");
    // The record is readable only with the owner's token; bob's token or no token returns an empty
    // array.
    EXPECT_EQ(d.read_back(id, d.bob_token), json::array());
    EXPECT_EQ(d.read_back(id, ""), json::array());
    // Nor can the owner's page rewrite it.
    auto write = d.app.post_json("/cloud/db", {{"collection", "Record_Plus"}, {"action", "update"}, {"doc", id},
                                                {"data", {{"content", "x"}}}}, d.alice_token);
    // An update through /cloud/db is refused with 403 even for the owner.
    EXPECT_EQ(write.status, 403);
}
