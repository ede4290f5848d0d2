#pragma once
// The built web application (dist/) over HTTP, so a plain browser and share links work.
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::config {
struct settings;
}
namespace tamsa::http {
class router;
struct response;
}

namespace tamsa::files {

// Content type for a file name, by extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view filename);

// The file under `root` that a decoded URL path names, or nothing when the path could leave
// `root` (dot segments, backslashes, NUL) or names no regular file.
std::optional<std::string> resolve_under(const std::string& root, std::string_view url_path);

// Reads a file into a response with its content type; nothing when unreadable.
std::optional<http::response> file_response(const std::string& path);

// GET/HEAD fallback of the router: the file itself, or index.html for unknown paths.
void install_static_files(http::router& r, const config::settings& s);

}  // namespace tamsa::files
