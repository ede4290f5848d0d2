/*
 * Implements the plain request and response values the routes work with, along with helpers for
 * both. request::make splits a raw target into path and query and percent-decodes the path. The
 * query string stays raw until query or query_params runs it through parse_form. Header lookups
 * use the case-insensitive less_ci order of header_map. Each reply builder produces a response
 * with a status, a Content-Type and a body, and the JSON errors carry errCode and errMsg.
 */
#include "http/message.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "storage/error.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace tamsa::http {

// Each byte goes through std::tolower as an unsigned char before comparing, so "Content-Type" and
// "content-type" are the same key. The cast avoids passing a negative char to tolower.
bool less_ci::operator()(std::string_view a, std::string_view b) const noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view find_header(const header_map& headers, std::string_view name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string_view{} : std::string_view{it->second};
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more characters, so "%4" or a trailing "%" makes the whole text
            // invalid.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Any byte can come out, including NUL or a slash; for example, "%2F" decodes to '/'.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The first digit is the upper four bits and the second the lower four. A space (0x20)
            // becomes %20, and the UTF-8 bytes 0xC3 0xA9 become %C3%A9.
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view part = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        // "a=1&&b" gives (a, 1) and (b, ""), because the empty middle part is skipped.
        if (part.empty()) continue;
        auto eq = part.find('=');
        // Name and value decode separately with '+' read as a space, so "q=a+b%2B" gives (q, "a
        // b+").
        auto name = percent_decode(part.substr(0, eq), true);
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), true);
        // For example, "x=%zz&y=2" gives only (y, 2).
        if (!name || !value) continue;  // a malformed pair is ignored, like an absent one
        out.emplace_back(std::move(*name), std::move(*value));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> request::query_params() const { return parse_form(query_string); }

// Each call parses the whole query string again and returns the first match, so a repeated name
// yields its first value.
std::optional<std::string> request::query(std::string_view name) const {
    for (auto& [k, v] : query_params())
        if (k == name) return v;
    return std::nullopt;
}

std::string_view request::header(std::string_view name) const { return find_header(headers, name); }
std::string_view response::header(std::string_view name) const { return find_header(headers, name); }

std::string request::base_url(std::string_view public_url) const {
    // A configured public URL takes precedence over the Host header, and its trailing slashes are
    // trimmed.
    if (!public_url.empty()) return std::string{util::trim_right(public_url, "/")};
    std::string host{header("Host")};
    // The Host header comes from the client; keep only characters a host:port may hold.
    bool sane = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    // An empty or unusual Host falls back to a fixed loopback host rather than being echoed back.
    if (!sane) host = "127.0.0.1";
    return "http://" + host;
}

std::string_view request::bearer_token() const {
    std::string_view auth = header("Authorization");
    constexpr std::string_view prefix = "bearer ";  // the scheme's name has no case
    // The header must be longer than the seven-character prefix, so "Bearer " alone or "Basic x"
    // gives an empty token.
    if (auth.size() <= prefix.size() || util::ascii_lower(auth.substr(0, prefix.size())) != prefix) return {};
    auth.remove_prefix(prefix.size());
    return util::trim(auth, " ");
}

request request::make(std::string method, std::string target, std::string body, header_map headers) {
    request r;
    r.method = std::move(method);
    r.target = std::move(target);
    std::string_view t = r.target;
    // Splits at the first '?': "/a%20b?x=1&y" gives the path "/a b" and the query_string "x=1&y".
    auto q = t.find('?');
    std::string_view raw_path = t.substr(0, q);
    if (q != std::string_view::npos) r.query_string = std::string{t.substr(q + 1)};
    // A path with a broken escape keeps its raw spelling; lookups then simply miss.
    auto decoded = percent_decode(raw_path, false);
    r.path = decoded ? std::move(*decoded) : std::string{raw_path};
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

response json_error(int status, std::string_view code, std::string_view message) {
    return json_reply({{"errCode", code}, {"errMsg", message}}, status);
}

response json_reply(const nlohmann::json& body, int status) {
    response r;
    r.status = status;
    r.body = util::json_text(body);
    r.set("Content-Type", "application/json; charset=utf-8");
    return r;
}

response busy_error() { return json_error(503, "busy", "服务繁忙,请稍后重试"); }
// Only busy and unavailable map to 503; every other storage error code becomes a 500
// storage-error.
response storage_failure(const storage::error& e) {
    if (e.code() == storage::errc::busy) return busy_error();
    if (e.code() == storage::errc::unavailable) return json_error(503, "database-unavailable", "数据库暂时不可用,请稍后重试");
    return json_error(500, "storage-error", "存储错误");
}
response internal_error() { return json_error(500, "internal", "服务内部错误"); }

response result_reply(const nlohmann::json& body) { return json_reply({{"result", body}}); }

// The content type is set exactly as given, with no charset added.
response text_reply(std::string body, std::string content_type, int status) {
    response r;
    r.status = status;
    r.body = std::move(body);
    r.set("Content-Type", std::move(content_type));
    return r;
}

}  // namespace tamsa::http
