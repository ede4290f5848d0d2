#pragma once
// Check values that let the service accept requests only from this client (docs/check-values.md):
// HMAC-SHA256 under the shared client key over fixed texts, with a time stamp checked for
// freshness. The page computes the same values in its own module; shared vectors keep them equal.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tamsa::http::check {

// Lower-case hex HMAC-SHA256 of `message` under `key`.
std::string hmac_hex(std::string_view key, std::string_view message);

using fields = std::vector<std::pair<std::string, std::string>>;
// name=value pairs sorted by name (byte order), joined by '&'; values as plain text.
std::string canon(fields f);
// The members of a JSON object: strings as they are, everything else in its JSON spelling.
std::string canon(const nlohmann::json& object);

std::string token_for(std::string_view key, std::string_view num);
std::string scf_vx(std::string_view key, std::string_view ts, std::string_view body);
std::string request_idx(std::string_view key, std::string_view page_key, std::string_view ts, std::string_view canon_text);

enum class verdict { ok, missing, malformed, stale, mismatch };
const char* to_string(verdict v);

struct clock_window {
    std::int64_t now_ms;
    std::int64_t window_ms;  // accepted distance between the sender's ts and now
};

// Body fields `num` ("<ts>.<nonce>") and `token`.
verdict verify_token_pair(std::string_view key, std::string_view num, std::string_view token, clock_window w);
// Header x-scf-vx ("<ts>.<hmac>") over the exact body text.
verdict verify_scf_vx(std::string_view key, std::string_view header, std::string_view body, clock_window w);
// Header X-Request-Idx ("<ts>.<hmac>") over the canonical fields.
verdict verify_request_idx(std::string_view key, std::string_view page_key, std::string_view header,
                           std::string_view canon_text, clock_window w);

}  // namespace tamsa::http::check
