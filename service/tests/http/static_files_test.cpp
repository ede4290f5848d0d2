/*
 * Checks how a test application serves files from its dist directory. Files there come back with a
 * content type chosen by their extension, and any other path gets index.html. Requests built to
 * reach files outside dist also get the start page and never the file: dot-dot segments,
 * percent-encoded separators, a symlink to the parent directory, or an embedded NUL. With no
 * index.html at all, the answer is a JSON 404. content_type_for is also checked directly.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "files/static_files.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
namespace fs = std::filesystem;

namespace {
// Parent directories are created first so a nested path such as assets/app-abc.js can be written
// in one call. The temporary ofstream is flushed and closed at the end of the statement, before
// any request reads the file.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}
}  // namespace

TEST(static_files, serves_dist_and_falls_back_to_index_without_leaving_it) {
    test::test_app app;
    fs::path dist = app.settings.dist_dir;
    write(dist / "index.html", "<html>start</html>");
    write(dist / "assets" / "app-abc.js", "console.log(1)");
    write(dist / "js" / "closdk.js", "window.uniCloud={}");
    // These two files sit one level above dist. A row that returned their text would show that a
    // path had escaped dist.
    write(fs::path(app.dir.path) / "secret.txt", "top secret");
    write(fs::path(app.dir.path) / "tamsa.db", "db");
    // The link points from inside dist back to the app directory, so /link/secret.txt names a real
    // file outside dist. Expecting the start page there means the server does not follow the link
    // out.
    fs::create_directory_symlink(app.dir.path, dist / "link");

    struct row {
        const char* target;
        const char* body;
        const char* type;
    };
    // Rows with a null type check only the status and body. The expected 200 and start page show
    // that an escape attempt is answered like an unknown path, not with an error.
    const row rows[] = {
        {"/", "<html>start</html>", "text/html; charset=utf-8"},
        {"/assets/app-abc.js", "console.log(1)", "text/javascript; charset=utf-8"},
        {"/js/closdk.js", "window.uniCloud={}", "text/javascript; charset=utf-8"},
        {"/s/Ab3dE9xY0q", "<html>start</html>", "text/html; charset=utf-8"},
        {"/m_setup", "<html>start</html>", "text/html; charset=utf-8"},
        // Attempts to leave dist/ all end at the start page.
        {"/../secret.txt", "<html>start</html>", nullptr},
        {"/%2e%2e/secret.txt", "<html>start</html>", nullptr},
        {"/assets/..%2f..%2fsecret.txt", "<html>start</html>", nullptr},
        {"/..%5csecret.txt", "<html>start</html>", nullptr},
        {"/link/secret.txt", "<html>start</html>", nullptr},
        {"/index.html%00.js", "<html>start</html>", nullptr},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.target);
        auto res = app.get(r.target);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, r.body);
        if (r.type) EXPECT_EQ(res.header("Content-Type"), r.type);
    }
}

// Nothing is written under dist_dir here, so there is no index.html to fall back to.
TEST(static_files, without_a_built_application_answers_a_json_404) {
    test::test_app app;
    auto res = app.get("/");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(nlohmann::json::parse(res.body)["errCode"], "not-found");
}

TEST(static_files, content_types_by_extension) {
    struct row {
        const char* name;
        const char* type;
    };
    // "a.HTML" expects a case-insensitive extension match. "dir.d/noext" expects a dot in a
    // directory name not to count as the file's extension.
    for (auto [name, type] : {row{"a.HTML", "text/html; charset=utf-8"}, row{"f.woff2", "font/woff2"},
                              row{"k.ttf", "font/ttf"}, row{"x.svg", "image/svg+xml"}, row{"noext", "application/octet-stream"},
                              row{"dir.d/noext", "application/octet-stream"}, row{"p.png", "image/png"}}) {
        EXPECT_EQ(files::content_type_for(name), type) << name;
    }
}
