#pragma once
// Sign-in tokens. The token itself goes to the client once; only its digest is stored, so a
// copy of the database does not let anyone sign in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/clock.hpp"

namespace tamsa::storage {
class connection;
}
namespace tamsa::http {
struct request;
struct caller_lookup;
}

namespace tamsa::sessions {

struct new_token {
    std::string token;
    std::int64_t expires_ms = 0;  // Unix milliseconds
};
// {"token": ..., "tokenExpired": ...}: the reply field `newToken` the cloud kit stores.
nlohmann::json to_json(const new_token& t);

class token_store {
public:
    token_store(storage::connection& db, std::int64_t lifetime_ms);

    new_token issue(std::string_view uid);
    // The uid of a live token; nothing for unknown or expired tokens.
    std::optional<std::string> uid_for_token(std::string_view token) const;
    // The caller of a request from its "Authorization: Bearer" header; nothing for a guest.
    // Looked up once per request: later calls reuse the answer kept in the request unless a
    // token was revoked since or the token has expired meanwhile.
    std::optional<std::string> caller(const http::request& req) const;
    void revoke(std::string_view token);
    void revoke_all(std::string_view uid);
    // Drops expired rows; returns how many.
    std::int64_t purge_expired();

    // Test hook: a clock other than the system's.
    void set_clock(util::clock clock) { m_clock = std::move(clock); }

private:
    http::caller_lookup look_up(std::string_view token) const;

    storage::connection& m_db;
    std::int64_t m_lifetime_ms;
    util::clock m_clock = &util::now_ms;
};

}  // namespace tamsa::sessions
