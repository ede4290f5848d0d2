/*
 * Tests picture upload at /cloud/upload and download under /files/. form builds a multipart body
 * with boundary XyZ holding the cloudPath, cloudPathAsRealPath and file parts, and upload posts it
 * with an optional bearer token. The tests check storage under the caller's own AI-Plus folder,
 * refusals that leave the files directory empty, the multipart parser on its own, and that a
 * picture URL maps back to a stored file only for its owner.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/file_storage.hpp"
#include "cloud/multipart.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
using nlohmann::json;

namespace {

// content is placed between part headers and the closing boundary without escaping, so content
// holding CRLF or boundary-like text tests where the parser ends the part.
std::string form(const std::string& cloud_path, const std::string& content, const std::string& filename = "p.png") {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"cloudPath\"\r\n\r\n" + cloud_path +
           "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"cloudPathAsRealPath\"\r\n\r\ntrue"
           "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           filename + "\"\r\nContent-Type: image/png\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}

http::response upload(test::test_app& app, const std::string& token, const std::string& body,
                      const std::string& type = "multipart/form-data; boundary=XyZ") {
    // The Host given here becomes the host of the fileID in replies.
    http::header_map h{{"Content-Type", type}, {"Host", "127.0.0.1:8787"}};
    // An empty token sends no Authorization header, as a guest would.
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return app.call(http::request::make("POST", "/cloud/upload", body, std::move(h)));
}

}  // namespace

TEST(upload, stores_under_the_users_folder_overwrites_and_serves_the_picture) {
    test::test_app app;
    auto alice = app.token_for("uidAlice");
    using namespace std::string_literals;
    // Begins with the PNG signature bytes, then a NUL and a line that starts like the boundary, so
    // the download matches only if the parser ended the part at the real closing boundary; the s
    // suffix keeps the bytes after the NUL.
    std::string png = "\x89PNG\r\n\x1a\n"s + "\0\r\n--Xy partial\r\n"s;
    auto res = upload(app, alice, form("/AI-Plus/uidAlice/abc123.png", png));
    ASSERT_EQ(res.status, 200) << res.body;
    auto reply = json::parse(res.body);
    EXPECT_EQ(reply["success"], true);
    // fileID is an absolute address under /files/ built from the request's Host.
    EXPECT_EQ(reply["fileID"], "http://127.0.0.1:8787/files/AI-Plus/uidAlice/abc123.png");

    // A query string on the download does not change which file is served.
    auto got = app.get("/files/AI-Plus/uidAlice/abc123.png?v=1");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, png);
    EXPECT_EQ(got.header("Content-Type"), "image/png");

    // A cloudPath without its leading slash names the same file.
    ASSERT_EQ(upload(app, alice, form("AI-Plus/uidAlice/abc123.png", "second")).status, 200);
    EXPECT_EQ(app.get("/files/AI-Plus/uidAlice/abc123.png").body, "second") << "same path replaces the picture";

    // A page uploaded under a picture's path downloads instead of rendering on our origin.
    ASSERT_EQ(upload(app, alice, form("/AI-Plus/uidAlice/x.html", "<script>alert(1)</script>")).status, 200);
    auto html = app.get("/files/AI-Plus/uidAlice/x.html");
    // The form still declares image/png, yet this file is served as an octet-stream attachment.
    EXPECT_EQ(html.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(html.header("Content-Disposition"), "attachment");

    EXPECT_EQ(app.get("/files/AI-Plus/uidAlice/missing.png").status, 404);
    // A literal and a percent-encoded parent segment both get 404.
    EXPECT_EQ(app.get("/files/../tamsa.db").status, 404);
    EXPECT_EQ(app.get("/files/%2e%2e/tamsa.db").status, 404);
}

TEST(upload, refuses_guests_foreign_folders_bad_forms_and_oversized_files) {
    // A 100-byte upload limit, so the 101-byte row below gets 413.
    test::test_app app{[](config::settings& s) { s.max_upload_bytes = 100; }};
    auto alice = app.token_for("uidAlice");
    struct row {
        const char* what;
        std::string token;
        std::string body;
        std::string type;
        int status;
    };
    const std::string mp = "multipart/form-data; boundary=XyZ";
    // The folder must match the caller's uid as a whole segment, so uidAlice2 is refused; %2e%2e
    // is kept literal and still refused, as are parent segments, hidden names, backslashes and a
    // path naming only the folder. Cutting the body at 150 bytes drops its closing boundary.
    const row rows[] = {
        {"guest", "", form("/AI-Plus/uidAlice/a.png", "x"), mp, 401},
        {"other user's folder", alice, form("/AI-Plus/uidBob/a.png", "x"), mp, 403},
        {"prefix trick", alice, form("/AI-Plus/uidAlice2/a.png", "x"), mp, 403},
        {"outside AI-Plus", alice, form("/other/uidAlice/a.png", "x"), mp, 403},
        {"dot dot", alice, form("/AI-Plus/uidAlice/../uidBob/a.png", "x"), mp, 403},
        {"encoded dot dot stays literal", alice, form("/AI-Plus/uidAlice/%2e%2e/a.png", "x"), mp, 403},
        {"hidden file", alice, form("/AI-Plus/uidAlice/.htaccess", "x"), mp, 403},
        {"backslash", alice, form("/AI-Plus/uidAlice/a\\..\\b.png", "x"), mp, 403},
        {"folder only", alice, form("/AI-Plus/uidAlice/", "x"), mp, 403},
        {"too big", alice, form("/AI-Plus/uidAlice/a.png", std::string(101, 'x')), mp, 413},
        {"not multipart", alice, "{}", "application/json", 400},
        {"no boundary", alice, form("/AI-Plus/uidAlice/a.png", "x"), "multipart/form-data", 400},
        {"truncated", alice, form("/AI-Plus/uidAlice/a.png", "x").substr(0, 150), mp, 400},
        {"no file part", alice, "--XyZ\r\nContent-Disposition: form-data; name=\"cloudPath\"\r\n\r\n/AI-Plus/uidAlice/a.png\r\n--XyZ--", mp, 400},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto res = upload(app, r.token, r.body, r.type);
        EXPECT_EQ(res.status, r.status) << res.body;
        // Every refusal, whatever its status, replies with a JSON errCode.
        EXPECT_TRUE(json::parse(res.body)["errCode"].is_string());
    }
    // None of the refused uploads left a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(app.settings.files_dir())) << "nothing was written";
}

TEST(multipart, parses_what_browsers_send_and_rejects_broken_bodies) {
    EXPECT_EQ(cloud::multipart_boundary("multipart/form-data; boundary=----WebKitFormBoundaryAbC"),
              "----WebKitFormBoundaryAbC");
    // Type and subtype match case-insensitively, other parameters are skipped, and a quoted
    // boundary may contain a semicolon.
    EXPECT_EQ(cloud::multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a;b\""), "a;b");
    // Only multipart/form-data yields a boundary, and an empty boundary counts as none.
    EXPECT_EQ(cloud::multipart_boundary("multipart/mixed; boundary=x"), std::nullopt);
    EXPECT_EQ(cloud::multipart_boundary("multipart/form-data; boundary="), std::nullopt);

    // The preamble before the first boundary is skipped, escaped quotes in filename are unescaped,
    // part data keeps its inner CRLF but loses the one before the next boundary, and the second
    // part's data is empty.
    std::string body = "preamble\r\n--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a \\\"q\\\".png\"\r\n"
                       "Content-Type: image/png\r\n\r\nline1\r\nline2\r\n--b\r\n"
                       "Content-Disposition: form-data; name=\"t\"\r\n\r\n\r\n--b--";
    auto parts = cloud::parse_multipart(body, "b");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].filename, "a \"q\".png");
    EXPECT_EQ((*parts)[0].data, "line1\r\nline2");
    EXPECT_EQ((*parts)[0].content_type, "image/png");
    EXPECT_EQ((*parts)[1].name, "t");
    EXPECT_EQ((*parts)[1].data, "");

    // Refused: an empty body, a boundary with nothing after it, a part with no closing boundary, a
    // disposition other than form-data, and a name with an unclosed quote.
    for (std::string bad : {std::string{""}, std::string{"--b"}, std::string{"--b\r\n"},
                            std::string{"--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nno end"},
                            std::string{"--b\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nv\r\n--b--"},
                            std::string{"--b\r\nContent-Disposition: form-data; name=\"x\r\n\r\nv\r\n--b--"}}) {
        EXPECT_FALSE(cloud::parse_multipart(bad, "b")) << bad;
    }
}

TEST(upload, picture_addresses_map_back_only_to_the_owners_files) {
    test::test_app app;
    std::string base = "http://127.0.0.1:8787/files/";
    // Writes the file directly, without the upload route.
    cloud::write_file_atomically(app.settings.files_dir() + "/AI-Plus/uidA/c1.png", "x");
    // The query string is ignored; the uid must own the folder, a parent segment is refused even
    // when it leads back to the same folder, and the file must exist.
    EXPECT_TRUE(cloud::stored_file_for_url(app.settings, "uidA", base + "AI-Plus/uidA/c1.png?x-oss-process=a"));
    EXPECT_FALSE(cloud::stored_file_for_url(app.settings, "uidB", base + "AI-Plus/uidA/c1.png"));
    EXPECT_FALSE(cloud::stored_file_for_url(app.settings, "uidA", base + "AI-Plus/uidA/../uidA/c1.png"));
    EXPECT_FALSE(cloud::stored_file_for_url(app.settings, "uidA", base + "AI-Plus/uidA/none.png"));
}
