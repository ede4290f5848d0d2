// Serving from the embedded table: lookup order, fallback, content types, and the real build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets.hpp"
#include "embed.hpp"
#include "log.hpp"

namespace tamsa::testing {
const asset_table& fixture_assets();
}
namespace tamsa::generated {
const tamsa::asset_table& dist_assets();
}

namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so every byte, including line ends, compares exactly with
// the served body. A path that cannot be opened yields an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Serve, FollowsTheLookupOrderAndFallsBackToTheStartPage) {
    struct row {
        std::string_view request, key, type;
    };
    // Each row gives the raw request, the table key it must resolve to, and the type served. Every
    // row succeeds because the fixture holds /index.html, so route-like paths such as /m_user come
    // back as the start page.
    const row rows[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},                // path + ".html"
        {"/docs", "/docs/index.html", "text/html"},            // path + "/index.html"
        {"/docs/", "/index.html", "text/html"},                // "/docs//index.html" is no key: falls back
        {"/m_user", "/index.html", "text/html"},               // a route, not a file
        {"/s/AbCdEfGhIj", "/index.html", "text/html"},
        {"/js/app.js?v=1", "/js/app.js", "text/javascript"},   // the query takes no part
        {"/js/app.js#top", "/js/app.js", "text/javascript"},
        {"/js/app.js?plugins=a@0.1.1#x", "/js/app.js", "text/javascript"},
        {"/JS/APP.JS", "/index.html", "text/html"},            // keys are case-sensitive
        {"/js/../about.html", "/index.html", "text/html"},     // no path arithmetic: not a key
        {"/robots.txt", "/robots.txt", "text/plain"},
        {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
        {"/img/logo.png", "/img/logo.png", "image/png"},
        {"/img/logo.dat", "/img/logo.dat", "image/png"},       // leading bytes decide first
        {"/fonts/face.woff2", "/fonts/face.woff2", "application/font-woff"},
    };
    const auto& table = tamsa::testing::fixture_assets();
    for (const auto& r : rows) {
        auto served = tamsa::serve(table, r.request);
        // ASSERT stops the loop at the first failed request, because served-> on an error result
        // would throw std::bad_variant_access.
        ASSERT_TRUE(served) << r.request;
        EXPECT_EQ(served->key, r.key) << r.request;
        EXPECT_EQ(served->content_type, r.type) << r.request;
    }
}

TEST(Serve, LogsEachFallThroughAtDebugLevel) {
    const auto& table = tamsa::testing::fixture_assets();
    // Debug output is on only around the two calls and is switched off before the checks, so a
    // failing EXPECT cannot leave it on for later tests.
    tamsa::log::set_debug_enabled(true);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(tamsa::serve(table, "/m_user?tab=1"));
    ASSERT_TRUE(tamsa::serve(table, "/about"));
    const auto log = ::testing::internal::GetCapturedStderr();
    tamsa::log::set_debug_enabled(false);
    // The miss for /m_user logs its fallback with the query already stripped, while the hit for
    // /about must stop before any 'not found' line for about.html.
    EXPECT_NE(log.find("Asset `m_user` not found; fallback to index.html"), std::string::npos) << log;
    EXPECT_EQ(log.find("about.html` not found"), std::string::npos) << "a hit stops the lookup";
    ::testing::internal::CaptureStderr();
    // With debug output off again, the same fallback writes nothing to stderr.
    ASSERT_TRUE(tamsa::serve(table, "/m_user"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no debug lines unless asked for";
}

TEST(Serve, AnswersEachFixtureFileWithItsExactBytes) {
    const auto& table = tamsa::testing::fixture_assets();
    std::size_t files = 0;
    // Each key is '/' plus the forward-slash relative path, e.g. img/logo.png becomes
    // /img/logo.png. The count check after the loop proves the table holds no entry beyond these
    // files.
    for (const auto& e : fs::recursive_directory_iterator(TAMSA_FIXTURE_DIR)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const auto key = "/" + fs::relative(e.path(), TAMSA_FIXTURE_DIR).generic_string();
        auto served = tamsa::serve(table, key);
        ASSERT_TRUE(served) << key;
        EXPECT_EQ(served->key, key);
        EXPECT_EQ(served->body, read_file(e.path())) << key;  // includes every byte value
    }
    EXPECT_EQ(files, table.entries.size());
}

TEST(Serve, WithoutAStartPageUnknownPathsAreNotFound) {
    // A one-entry table with no /index.html: its exact key still serves and decompresses to 'a',
    // but unknown paths and / have nothing to fall back to and fail.
    static const std::string robots = tamsa::embed::brotli_compress("a", 5);
    static const tamsa::asset_entry entries[] = {
        {"/robots.txt", reinterpret_cast<const unsigned char*>(robots.data()), robots.size(), 1}};
    static const tamsa::phf_pair disps[] = {{0, 0}};
    const tamsa::asset_table table{{1, 2}, disps, entries, {}, {}};
    // Confirms the lookup reaches the single entry before serve is tested, so a later failure
    // belongs to serve.
    ASSERT_NE(table.find("/robots.txt"), nullptr);
    auto hit = tamsa::serve(table, "/robots.txt");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, "a");
    EXPECT_FALSE(tamsa::serve(table, "/m_user"));
    EXPECT_FALSE(tamsa::serve(table, "/"));
}

TEST(Serve, ReportsACorruptStreamInsteadOfAnsweringGarbage) {
    // Bytes that are not a valid compressed stream make even the start-page request fail instead
    // of being served as they are.
    static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
    static const tamsa::asset_entry entries[] = {{"/index.html", junk, sizeof junk, 10}};
    static const tamsa::phf_pair disps[] = {{0, 0}};
    const tamsa::asset_table table{{1, 2}, disps, entries, {}, {}};
    EXPECT_FALSE(tamsa::serve(table, "/"));
}

TEST(ContentType, LeadingBytesFirstThenTheExtension) {
    struct row {
        std::string_view key, bytes, type;
    };
    // A known leading-byte signature decides the type whatever the extension. Otherwise the
    // extension of the last path segment decides, matched case-sensitively, and anything else is
    // application/octet-stream.
    const row rows[] = {
        {"/a.woff2", "wOF2\0\1\0\0"sv, "application/font-woff"},
        {"/a.woff", "wOFF\0\1\0\0"sv, "application/font-woff"},
        {"/a.ttf", "\0\1\0\0\0\x10"sv, "application/font-sfnt"},
        {"/a.png", "\x89PNG\r\n\x1a\n"sv, "image/png"},
        {"/a.bin", "\x89PNG\r\n\x1a\n"sv, "image/png"},        // signature beats the extension
        {"/a.txt", "\x89PNG\r\n\x1a\n"sv, "image/png"},
        {"/a.png", "\x89PNG\r\n"sv, "image/png"},              // truncated signature: extension
        {"/favicon.ico", "\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
        {"/x.ico", "not an icon"sv, "image/vnd.microsoft.icon"},
        {"/index.html", "<!DOCTYPE html>"sv, "text/html"},
        {"/a.js", "export {}"sv, "text/javascript"},
        {"/a.css", "body{}"sv, "text/css"},
        {"/a.json", "{}"sv, "application/json"},
        {"/robots.txt", "User-agent"sv, "text/plain"},
        {"/a.ttf", "glyphs"sv, "application/font-sfnt"},
        {"/a.woff2", ""sv, "application/font-woff"},
        {"/dir.js/file", "x"sv, "application/octet-stream"},   // the extension is the file name's
        {"/a.JS", "x"sv, "application/octet-stream"},
        {"/noext", ""sv, "application/octet-stream"},
    };
    for (const auto& r : rows) EXPECT_EQ(tamsa::content_type_for(r.key, r.bytes), r.type) << r.key;
}

// The production directory the executable embeds: every file is found and decompresses to its
// bytes, the digest list covers the scripts, unknown paths answer the start page.
TEST(DistTable, HoldsEveryFileOfTheProductionDirectory) {
    const auto& table = tamsa::generated::dist_assets();
    std::size_t files = 0, scripts = 0;
    // Walks the real build output, skipping .stamp, and checks each file against the table the
    // executable embeds.
    for (const auto& e : fs::recursive_directory_iterator(TAMSA_DIST_DIR)) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), TAMSA_DIST_DIR).generic_string();
        if (rel == ".stamp") continue;
        ++files;
        if (e.path().extension() == ".js") ++scripts;
        const auto* entry = table.find("/" + rel);
        ASSERT_NE(entry, nullptr) << rel;
        auto bytes = tamsa::decompress(*entry);
        ASSERT_TRUE(bytes) << rel;
        EXPECT_EQ(bytes.value(), read_file(e.path())) << rel;
    }
    // Every directory file was found, so a larger table would mean an entry with no file behind
    // it.
    EXPECT_EQ(files, table.entries.size()) << "the table holds a file the directory does not (stale build?)";
    // There is one digest per .js file, each in the quoted 'sha256-…=' form of a
    // Content-Security-Policy hash source.
    EXPECT_EQ(scripts, table.script_digests.size());
    for (const auto& d : table.script_digests) {
        EXPECT_TRUE(d.digest.starts_with("'sha256-") && d.digest.ends_with("='")) << d.digest;
        EXPECT_TRUE(d.path.ends_with(".js"));
    }
    EXPECT_TRUE(table.html_inline_scripts.empty());
    // An unknown route in the real table still resolves to /index.html with text/html.
    auto route = tamsa::serve(table, "/m_user");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->key, "/index.html");
    EXPECT_EQ(route->content_type, "text/html");
}

} // namespace
