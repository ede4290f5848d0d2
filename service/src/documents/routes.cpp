// GET /get_docs (the web page reader) and POST /uploadDoc (the document upload): the text of a
// page or a document for a conversation about it. The slow part of each runs on the module's
// own pool; the database is touched only back on the event loop.
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "cloud/document_store.hpp"
#include "cloud/multipart.hpp"
#include "config/settings.hpp"
#include "documents/caller_checks.hpp"
#include "documents/charset.hpp"
#include "documents/document_text.hpp"
#include "documents/html_reader.hpp"
#include "documents/page_address.hpp"
#include "documents/page_fetcher.hpp"
#include "documents/token_count.hpp"
#include "http/router.hpp"
#include "util/clock.hpp"
#include "util/offload.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tamsa::documents {

namespace {

using nlohmann::json;

// Longer texts are kept as a Record_Plus document and only its id travels with the conversation.
constexpr std::size_t k_keep_above_chars = 2000;
// Files of this many bytes or more are refused (decimal megabytes, as the page says).
constexpr std::size_t k_max_file_bytes = 6'000'000;

struct service {
    explicit service(app_context& c) : ctx(c), policy(c.settings.fetch_allow) {}
    app_context& ctx;
    address_policy policy;
    fetch_limits limits;
    boost::asio::thread_pool pool{2};
};

// The panels show `message`; errCode and errMsg keep the service's usual error shape.
http::response failure(int status, std::string_view code, std::string_view message) {
    return http::json_reply({{"message", message}, {"errCode", code}, {"errMsg", message}}, status);
}

http::response not_signed_in() { return failure(401, "unauthorized", "请先登录"); }

struct extracted {
    std::optional<http::response> refusal;
    std::string text;
    std::string title;
    std::string icon;
    std::size_t tokens = 0;
};

// Refuses a text that came out empty or is over the limit; counted on the pool.
void judge(extracted& e, std::string_view no_text_message) {
    if (util::trim(e.text, " \t\r\n").empty())
        e.refusal = failure(422, "no-text", no_text_message);
    else if (e.text.size() > k_max_text_bytes || (e.tokens = count_tokens(e.text)) > k_token_limit)
        e.refusal = failure(413, "too-many-tokens", "文档内容超出30000 Tokens限制");
}

// content and tokens, plus the id of a Record_Plus document for long texts.
json kept_text(service& s, const std::string& uid, const extracted& e, const std::string& source) {
    json out = {{"content", e.text}, {"tokens", e.tokens}};
    if (util::utf8_length(e.text).value_or(0) > k_keep_above_chars) {
        out["id"] = cloud::document_store{s.ctx.db}.add(
            cloud::record_plus, uid,
            {{"content", e.text}, {"title", e.title}, {"tokens", e.tokens}, {"source", source},
             {"create_time", util::now_ms()}});
    }
    return out;
}

extracted read_page(service& s, const std::string& url) {
    extracted e;
    auto fetched = fetch_page(url, s.policy, s.limits);
    if (auto* f = std::get_if<fetch_failure>(&fetched)) {
        e.refusal = *f == fetch_failure::unsupported_address ? failure(400, "unsupported-url", "不支持的链接地址")
                                                              : failure(502, "fetch-failed", "网页获取失败");
        return e;
    }
    auto& page = std::get<fetched_page>(fetched);
    std::string type = util::ascii_lower(page.content_type);
    std::string text = decode_page(page.body, type);
    if (type.starts_with("text/plain")) {
        e.text = std::move(text);
        e.icon = site_favicon(page.url).value_or("");
    } else if (type.empty() || type.starts_with("text/html") || type.starts_with("application/xhtml+xml")) {
        auto read = read_html(text, page.url);
        e.text = std::move(read.text);
        e.title = std::move(read.title);
        e.icon = std::move(read.icon);
    } else {
        e.refusal = failure(415, "unsupported-page", "暂不支持该类型的网页");
        return e;
    }
    if (e.title.empty()) e.title = page.url;
    judge(e, "未能从网页中提取到正文");
    return e;
}

http::awaitable<http::response> get_docs(std::shared_ptr<service> s, const http::request& q) {
    auto who = signed_in_caller(s->ctx, q);
    if (!who || !page_request_valid(s->ctx, q, *who)) co_return not_signed_in();
    auto url = q.query("url");
    if (!url || url->empty()) co_return failure(400, "unsupported-url", "不支持的链接地址");

    auto job = [&] { return read_page(*s, *url); };
    extracted e = co_await util::offload(s->pool, job);
    if (e.refusal) co_return std::move(*e.refusal);
    json reply = kept_text(*s, who->uid, e, *url);
    reply["title"] = e.title;
    reply["icon"] = e.icon;
    co_return http::json_reply(reply);
}

extracted read_document(const std::string& ext, const std::string& bytes, const std::string& name) {
    extracted e;
    e.title = name;
    auto text = document_text(ext, bytes);
    if (auto* f = std::get_if<extract_failure>(&text)) {
        e.refusal = *f == extract_failure::no_converter
                        ? failure(415, "no-converter", "暂不支持 .doc 文档，请另存为 .docx 后上传")
                        : failure(422, "unreadable", "文档解析失败，文件可能已损坏或加密");
        return e;
    }
    e.text = std::move(std::get<std::string>(text));
    judge(e, "未能从文档中提取到文字");
    return e;
}

http::awaitable<http::response> upload_doc(std::shared_ptr<service> s, const http::request& q) {
    auto who = signed_in_caller(s->ctx, q);
    if (!who) co_return not_signed_in();
    if (!upload_request_valid(s->ctx, q, *who)) co_return failure(403, "check-failed", "请求校验失败");

    auto boundary = cloud::multipart_boundary(q.header("Content-Type"));
    auto parts = boundary ? cloud::parse_multipart(q.body, *boundary) : std::nullopt;
    const cloud::form_part* file = nullptr;
    if (parts)
        for (const auto& p : *parts)
            if (p.name == "file" && p.filename) file = &p;
    if (!file) co_return failure(400, "no-file", "请先上传文档");
    if (file->data.size() >= k_max_file_bytes) co_return failure(413, "file-too-large", "文档大小不能超过 6MB");
    std::string ext = extension_of(*file->filename);
    if (!accepted_extension(ext)) co_return failure(415, "unsupported-type", "暂不支持该文件类型");

    std::string bytes{file->data};
    std::string name = to_utf8(*file->filename, "UTF-8");
    auto job = [&] { return read_document(ext, bytes, name); };
    extracted e = co_await util::offload(s->pool, job);
    if (e.refusal) co_return std::move(*e.refusal);
    co_return http::json_reply({{"code", 200}, {"data", kept_text(*s, who->uid, e, name)}});
}

void install(http::router& r, app_context& ctx) {
    auto s = std::make_shared<service>(ctx);
    r.add_async("GET", "/get_docs", [s](const http::request& q) { return get_docs(s, q); }, {.uses_database = true});
    // A signed-in caller may send the largest accepted file and the multipart framing around it;
    // anyone else is refused before the body is read.
    http::route_options upload_options{.body_limit_for = [s](const http::request& head) -> std::size_t {
        return signed_in_caller(s->ctx, head) ? k_max_file_bytes + 64 * 1024 : http::default_body_limit;
    }, .uses_database = true};
    r.add_async("POST", "/uploadDoc", [s](const http::request& q) { return upload_doc(s, q); }, upload_options);
}

}  // namespace

TAMSA_ROUTES(documents, install)

}  // namespace tamsa::documents
