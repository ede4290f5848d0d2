/*
 * Keeps each user's uploads inside their own folder and writes files so they appear all at once.
 * confine_cloud_path is the single gate: the upload route passes it the requested path, and
 * stored_file_for_url uses it on the path cut out of a served file address before resolving that
 * path under the files directory. write_file_atomically stores the bytes at the confined path.
 */
#include "cloud/file_storage.hpp"


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/settings.hpp"
#include "files/static_files.hpp"
#include "http/message.hpp"
#include "util/crypto.hpp"

namespace tamsa::cloud {

namespace fs = std::filesystem;

namespace {

// Accepts 1 to 128 characters, each a letter, digit, '-', '_' or '.', with no leading dot, so ".",
// ".." and hidden names are refused.
bool safe_segment(std::string_view seg) {
    if (seg.empty() || seg.size() > 128 || seg.front() == '.') return false;
    for (unsigned char c : seg)
        if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

}  // namespace

// Strips one leading '/', requires "AI-Plus/<uid>/", then 1 to 4 safe segments:
// "/AI-Plus/u1/a/b.png" gives "AI-Plus/u1/a/b.png", while "AI-Plus/u1/a//b" fails on its empty
// segment.
std::optional<std::string> confine_cloud_path(std::string_view cloud_path, std::string_view uid) {
    if (!safe_segment(uid)) return std::nullopt;
    if (cloud_path.starts_with('/')) cloud_path.remove_prefix(1);
    const std::string prefix = "AI-Plus/" + std::string{uid} + "/";
    if (!cloud_path.starts_with(prefix)) return std::nullopt;
    std::string_view rest = cloud_path.substr(prefix.size());
    if (rest.empty()) return std::nullopt;
    int depth = 0;
    std::size_t pos = 0;
    // Using '<=' makes an empty segment after a trailing '/' get checked, so "AI-Plus/u1/a/" is
    // refused.
    while (pos <= rest.size()) {
        auto slash = rest.find('/', pos);
        std::string_view seg = rest.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (!safe_segment(seg) || ++depth > 4) return std::nullopt;
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return std::string{cloud_path};
}

std::optional<std::string> stored_file_for_url(const config::settings& s, std::string_view uid, std::string_view url) {
    auto at = url.find("/files/");
    if (at == std::string_view::npos) return std::nullopt;
    // 7 is the length of "/files/"; the query and fragment are then cut off, so
    // "…/files/AI-Plus/u1/a.png?v=2" leaves "AI-Plus/u1/a.png" to decode.
    std::string_view path = url.substr(at + 7);
    path = path.substr(0, path.find_first_of("?#"));
    auto decoded = http::percent_decode(path, false);
    if (!decoded) return std::nullopt;
    auto confined = confine_cloud_path(*decoded, uid);
    if (!confined) return std::nullopt;
    // The confined path gets its '/' back because resolve_under is also given request paths such
    // as "/AI-Plus/…".
    return files::resolve_under(s.files_dir(), "/" + *confined);
}

void write_file_atomically(const std::string& path, std::string_view data) {
    fs::path target{path};
    fs::create_directories(target.parent_path());
    // Unique per call: picture threads, or instances on other hosts sharing the directory, may
    // write the same variant at once.
    fs::path tmp = target;
    tmp += ".tmp-" + util::random_hex(8);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        // The check comes after flush, so a full disk is noticed here, and the partial temp file
        // is removed before throwing.
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("cannot write " + tmp.string());
        }
    }
    // The stream was closed when its block ended, so the rename moves a complete file over the old
    // target.
    fs::rename(tmp, target);
}

}  // namespace tamsa::cloud
