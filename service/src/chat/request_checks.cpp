/*
 * Runs three request checks against the client key and a window around the current time, turning
 * any verdict other than ok into one fixed refusal text. It also splits a body's user value into a
 * token and a uid and confirms that pair against the token store.
 */
#include "chat/request_checks.hpp"

#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "http/message.hpp"
#include "sessions/token_store.hpp"
#include "util/clock.hpp"

namespace tamsa::chat {

namespace {

constexpr const char* k_refused = "请求校验失败";

http::check::clock_window window(const config::settings& s) { return {util::now_ms(), s.check_window_ms}; }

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

bool names_sign_in(std::string_view user) {
    auto sep = user.find('_');
    // Needs an underscore with text on both sides, so "_x", "x_" and "x" all count as guests.
    return sep != std::string_view::npos && sep != 0 && sep + 1 != user.size();
}

std::string trusted_uid(const sessions::token_store& tokens, std::string_view user) {
    if (!names_sign_in(user)) return {};
    auto sep = user.find('_');
    // Splits at the first underscore, so "a_b_c" gives the token "a" and the uid "b_c".
    auto owner = tokens.uid_for_token(user.substr(0, sep));
    if (!owner || *owner != user.substr(sep + 1)) return {};
    return *owner;
}

}  // namespace tamsa::chat
