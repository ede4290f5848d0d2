// Routes of the cloud kit: database, file upload and the uploaded files.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "cloud/db_access.hpp"
#include "cloud/document_store.hpp"
#include "cloud/file_storage.hpp"
#include "cloud/multipart.hpp"
#include "config/settings.hpp"
#include "files/static_files.hpp"
#include "http/json_input.hpp"
#include "http/router.hpp"
#include "pictures/variants.hpp"
#include "sessions/token_store.hpp"
#include "util/on_database.hpp"

namespace tamsa::cloud {

namespace {

constexpr std::size_t guest_body_limit = 64 * 1024;

// The body (a whole conversation, often) is parsed on the connection's loop, so the one
// database thread only reads, merges and writes.
http::awaitable<http::response> db_route(app_context& ctx, const http::request& req) {
    auto body = http::parse_client_json(req.body);
    if (!body) co_return http::json_error(400, "invalid-param", "请求体不是有效的 JSON");
    auto storing = [&] {
        document_store docs{ctx.db};
        db_limits limits;
        limits.max_document_bytes = ctx.settings.max_document_bytes;
        return handle_db_request(docs, ctx.tokens.caller(req), *body, limits);
    };
    co_return co_await util::on_database(ctx, storing);
}

// Pictures render inline; every other type downloads, so an uploaded page can never run
// script on the service's origin.
bool inline_type(std::string_view type) {
    return type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp" ||
           type == "image/bmp" || type == "image/x-icon";
}

http::response upload_route(app_context& ctx, const http::request& req) {
    auto uid = ctx.tokens.caller(req);
    if (!uid) return http::json_error(401, "unauthorized", "请先登录");
    auto boundary = multipart_boundary(req.header("Content-Type"));
    if (!boundary) return http::json_error(400, "invalid-param", "需要 multipart/form-data");
    auto parts = parse_multipart(req.body, *boundary);
    if (!parts) return http::json_error(400, "invalid-param", "表单格式错误");
    std::optional<std::string> cloud_path;
    const form_part* file = nullptr;
    for (auto& p : *parts) {
        if (p.name == "cloudPath" && !p.filename) cloud_path = std::string{p.data};
        if (p.name == "file" && p.filename) file = &p;
    }
    if (!file) return http::json_error(400, "invalid-param", "缺少文件");
    if (!cloud_path) return http::json_error(400, "invalid-param", "缺少 cloudPath");
    if (file->data.size() > ctx.settings.max_upload_bytes) return http::json_error(413, "body-too-large", "文件过大");
    auto confined = confine_cloud_path(*cloud_path, *uid);
    if (!confined) return http::json_error(403, "permission-denied", "存储路径不允许");
    const std::string target = (std::filesystem::path(ctx.settings.files_dir()) / *confined).string();
    write_file_atomically(target, file->data);
    pictures::drop_variants(ctx.settings, target);
    std::string url = req.base_url(ctx.settings.public_url) + "/files/" + *confined;
    return http::json_reply({{"success", true}, {"fileID", url}});
}

http::awaitable<http::response> file_route(app_context& ctx, const http::request& req) {
    std::string_view rest = std::string_view{req.path}.substr(std::string_view{"/files"}.size());
    auto path = files::resolve_under(ctx.settings.files_dir(), rest);
    if (!path) co_return http::json_error(404, "not-found", "文件不存在");
    http::response res;
    // Thumbnails and format changes the page asks for; `v` and other parameters are ignored.
    if (auto process = req.query("x-oss-process")) {
        res = co_await pictures::variant_reply(ctx.settings, *path, *process);
    } else if (auto original = files::file_response(*path)) {
        res = std::move(*original);
    } else {
        co_return http::json_error(404, "not-found", "文件不存在");
    }
    if (res.status != 200) co_return res;
    std::string type{res.header("Content-Type")};
    if (!inline_type(type)) {
        res.set("Content-Type", "application/octet-stream");
        res.set("Content-Disposition", "attachment");
    }
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "sandbox");
    res.set("Cache-Control", "no-cache");
    co_return res;
}

void install(http::router& r, app_context& ctx) {
    // Registering every conversation at once (first sign-up) can be a few megabytes; a guest
    // only reads, so a guest's body stays small and is refused before it is buffered.
    std::size_t db_limit = 4 * ctx.settings.max_document_bytes + 64 * 1024;
    http::route_options db_options{.body_limit_for = [&ctx, db_limit](const http::request& head) {
        return ctx.tokens.caller(head) ? db_limit : guest_body_limit;
    }};
    r.add_async("POST", "/cloud/db", [&ctx](const http::request& q) { return db_route(ctx, q); }, db_options);
    std::size_t upload_limit = ctx.settings.max_upload_bytes + 64 * 1024;
    http::route_options upload_options{.body_limit_for = [&ctx, upload_limit](const http::request& head) {
        return ctx.tokens.caller(head) ? upload_limit : guest_body_limit;
    }};
    r.add("POST", "/cloud/upload", [&ctx](const http::request& q) { return upload_route(ctx, q); }, upload_options);
    r.add_prefix("GET", "/files/", [&ctx](const http::request& q) { return file_route(ctx, q); });
}

}  // namespace

TAMSA_ROUTES(cloud, install)

}  // namespace tamsa::cloud
