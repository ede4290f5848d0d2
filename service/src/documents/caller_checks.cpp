/*
 * Authenticates callers of the two document routes and checks each route's check value.
 * signed_in_caller must succeed first: the caller it returns carries the uid used by
 * page_request_valid and the header's JSON object that upload_request_valid canonicalises. Both
 * checks take their time window from the current clock and the configured check window.
 */
#include "documents/caller_checks.hpp"

#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/check_value.hpp"
#include "http/json_input.hpp"
#include "http/message.hpp"
#include "sessions/token_store.hpp"
#include "util/clock.hpp"

namespace tamsa::documents {

namespace {

constexpr std::string_view k_omicron = "\xCE\xBF";  // U+03BF, the triple's separator

http::check::clock_window window(const app_context& ctx) { return {util::now_ms(), ctx.settings.check_window_ms}; }

}  // namespace

std::optional<caller> signed_in_caller(const app_context& ctx, const http::request& q) {
    auto header = q.header("X-Request-paramsx");
    // An absent header, or one over 1024 bytes, is refused before any JSON parsing.
    if (header.empty() || header.size() > 1024) return std::nullopt;
    auto params = http::parse_client_json(header);
    if (!params || !params->is_object()) return std::nullopt;
    auto uid = params->find("uid");
    auto token = params->find("token");
    if (uid == params->end() || token == params->end() || !uid->is_string() || !token->is_string())
        return std::nullopt;
    auto owner = ctx.tokens.uid_for_token(token->get_ref<const std::string&>());
    // The token must belong to exactly the uid the header names; a live token sent with another
    // uid is refused.
    if (!owner || *owner != uid->get_ref<const std::string&>()) return std::nullopt;
    return caller{*owner, std::move(*params)};
}

bool page_request_valid(const app_context& ctx, const http::request& q, const caller& who) {
    auto triple = q.query("token");
    // A missing query uid compares unequal to the caller's uid, so it fails here too.
    if (!triple || q.query("uid") != who.uid) return false;
    std::string_view t{*triple};
    auto first = t.find(k_omicron);
    if (first == std::string_view::npos) return false;
    auto second = t.find(k_omicron, first + k_omicron.size());
    if (second == std::string_view::npos) return false;
    // Example: "T9ο42οalice" gives pair token "T9", number "42" and trailing uid "alice". Each
    // separator is two bytes, which is why the offsets add k_omicron.size().
    auto pair_token = t.substr(0, first);
    auto num = t.substr(first + k_omicron.size(), second - first - k_omicron.size());
    if (t.substr(second + k_omicron.size()) != who.uid) return false;
    return http::check::verify_token_pair(ctx.settings.client_key, num, pair_token, window(ctx)) ==
           http::check::verdict::ok;
}

bool upload_request_valid(const app_context& ctx, const http::request& q, const caller& who) {
    return http::check::verify_request_idx(ctx.settings.client_key, ctx.settings.page_key, q.header("X-Request-Idx"),
                                           http::check::canon(who.params), window(ctx)) == http::check::verdict::ok;
}

}  // namespace tamsa::documents
