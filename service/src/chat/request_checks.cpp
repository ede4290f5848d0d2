#include "chat/request_checks.hpp"

#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "http/message.hpp"
#include "sessions/token_store.hpp"

namespace tamsa::chat {

namespace {

constexpr const char* k_refused = "请求校验失败";

http::check::clock_window window(const config::settings& s) { return {sessions::now_ms(), s.check_window_ms}; }

}  // namespace

std::string check_stream_signature(const config::settings& s, const http::request& q) {
    auto v = http::check::verify_scf_vx(s.client_key, q.header("x-scf-vx"), q.body, window(s));
    return v == http::check::verdict::ok ? std::string() : k_refused;
}

std::string check_stream_tokens(const config::settings& s, std::string_view num, std::string_view token) {
    auto v = http::check::verify_token_pair(s.client_key, num, token, window(s));
    return v == http::check::verdict::ok ? std::string() : k_refused;
}

std::string check_tool_request(const config::settings& s, const http::request& q) {
    auto canon = http::check::canon(q.query_params());
    auto v = http::check::verify_request_idx(s.client_key, s.page_key, q.header("X-Request-Idx"), canon, window(s));
    return v == http::check::verdict::ok ? std::string() : k_refused;
}

}  // namespace tamsa::chat
