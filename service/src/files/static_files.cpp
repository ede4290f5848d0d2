/*
 * Serves the files of a built web application from a configured directory as the router's fallback
 * handler. install_static_files registers a lambda that runs each request path through
 * resolve_under, which confines it to the directory, and then through file_response, which reads
 * the whole file and labels it with content_type_for. When the path names no servable file, the
 * same two steps are tried for /index.html. Only when that also fails does the handler answer with
 * a JSON 404.
 */
#include "files/static_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings.hpp"
#include "http/router.hpp"
#include "util/text.hpp"

namespace tamsa::files {

namespace fs = std::filesystem;

// Lower-cases the extension, dot included, and searches the fixed table linearly, so "LOGO.PNG"
// gives image/png.
std::string_view content_type_for(std::string_view filename) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},   {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},     {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"}, {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},               {".png", "image/png"},
        {".jpg", "image/jpeg"},                  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                   {".webp", "image/webp"},
        {".ico", "image/x-icon"},                {".bmp", "image/bmp"},
        {".woff", "font/woff"},                  {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},                    {".otf", "font/otf"},
        {".wasm", "application/wasm"},           {".pdf", "application/pdf"},
        {".mp3", "audio/mpeg"},                  {".mp4", "video/mp4"},
        {".xml", "application/xml"},             {".md", "text/markdown; charset=utf-8"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    auto dot = filename.rfind('.');
    auto slash = filename.rfind('/');
    // A dot before the last slash belongs to a directory name, so "v1.2/readme" has no extension
    // and gets the default type.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Only the last extension counts: "a.tar.gz" looks up ".gz", which the table lacks, so it gets
    // the default type.
    const std::string ext = util::ascii_lower(filename.substr(dot));
    for (auto& [e, t] : types)
        if (e == ext) return t;
    return "application/octet-stream";
}

std::optional<std::string> resolve_under(const std::string& root, std::string_view url_path) {
    // A backslash is refused rather than split on, since on Windows it also separates path
    // components.
    if (url_path.find('\0') != std::string_view::npos || url_path.find('\\') != std::string_view::npos)
        return std::nullopt;
    fs::path rel;
    std::size_t pos = 0;
    // The loop runs once past the end so that a last segment without a trailing slash is handled.
    // For example, "/a//./b/" yields the segments "", "a", "", ".", "b" and "", which builds rel =
    // a/b.
    while (pos <= url_path.size()) {
        auto slash = url_path.find('/', pos);
        std::string_view seg = url_path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        pos = slash == std::string_view::npos ? url_path.size() + 1 : slash + 1;
        if (seg.empty() || seg == ".") continue;
        // A ".." anywhere rejects the whole path instead of being resolved, so "/a/../b" fails
        // even though it would stay inside root.
        if (seg == "..") return std::nullopt;
        rel /= fs::path(std::string{seg});
    }
    // "/" or "/./" leaves rel empty, which resolves to nothing and sends the handler on to
    // index.html.
    if (rel.empty()) return std::nullopt;
    std::error_code ec;
    // weakly_canonical follows symbolic links in the existing part of each path, so base and full
    // are compared in their resolved forms.
    fs::path base = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path full = fs::weakly_canonical(base / rel, ec);
    if (ec) return std::nullopt;
    // A symbolic link inside root must not lead out of it.
    auto [b_end, f_it] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    // full must begin with every component of base. Comparing whole components rather than
    // characters keeps a sibling such as dist2 from passing for dist.
    if (b_end != base.end()) return std::nullopt;
    // is_regular_file follows links and rejects directories, so a directory path also falls back
    // to index.html.
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full.string();
}

std::optional<http::response> file_response(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read into the response body in one go, byte for byte.
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return http::text_reply(std::move(body), std::string{content_type_for(path)});
}

void install_static_files(http::router& r, const config::settings& s) {
    std::string root = s.dist_dir;
    // root is copied into the closure, so the handler does not depend on the settings object
    // outliving this call.
    r.set_fallback([root](const http::request& req) -> http::awaitable<http::response> {
        if (auto file = resolve_under(root, req.path)) {
            // A file that resolves but cannot be opened falls through to index.html, like a
            // missing one. The assets max-age of 31536000 seconds is 365 × 86400, one year.
            if (auto res = file_response(*file)) {
                // Vite names built assets by content hash; everything else may change between builds.
                res->set("Cache-Control", req.path.starts_with("/assets/") ? "public, max-age=31536000, immutable"
                                                                           : "no-cache");
                co_return std::move(*res);
            }
        }
        // Unknown paths get the start page so the page's router can show any route (/s/<id>).
        if (auto index = resolve_under(root, "/index.html")) {
            if (auto res = file_response(*index)) {
                res->set("Cache-Control", "no-cache");
                co_return std::move(*res);
            }
        }
        // Reached only when dist_dir holds no index.html that resolves and opens.
        co_return http::json_error(404, "not-found", "页面不存在(网页应用尚未构建)");
    });
}

}  // namespace tamsa::files
