/*
 * Checks on every storage backend that tokens from token_store map to their uid until they are
 * revoked or expire, with time taken from a fake clock. issue returns a new random token on each
 * call, expiring 60,000 ms after the clock's time. Lookups of altered or oversized tokens, or of
 * requests without a Bearer header, give nullopt.
 */
#include <gtest/gtest.h>

#include "http/message.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"

using namespace tamsa;

namespace {
// A global because set_clock takes a plain function pointer, which cannot carry state.
std::int64_t fake_now = 1'000'000;
std::int64_t fake_clock() { return fake_now; }
}  // namespace

TAMSA_ON_EACH_BACKEND(token_store);

TEST_P(token_store, tokens_map_to_their_user_until_expiry_or_revocation) {
    storage::connection db{test::fresh_database(GetParam())};
    sessions::token_store tokens{db, 60'000};
    tokens.set_clock(&fake_clock);
    fake_now = 1'000'000;

    auto a = tokens.issue("uid-a");
    auto a2 = tokens.issue("uid-a");
    auto b = tokens.issue("uid-b");
    EXPECT_EQ(a.expires_ms, 1'060'000);
    EXPECT_NE(a.token, a2.token);
    EXPECT_GE(a.token.size(), 32u);
    EXPECT_EQ(tokens.uid_for_token(a.token), "uid-a");
    EXPECT_EQ(tokens.uid_for_token(b.token), "uid-b");

    // Only digests are kept.
    EXPECT_EQ(db.query_int("SELECT count(*) FROM session_token WHERE digest = :t", {{":t", a.token}}), 0);

    // Every altered token is refused: an empty one, one character short, one character long, and
    // 300 characters.
    for (auto bad : {std::string{}, a.token.substr(1), a.token + "0", std::string(300, 'a')})
        EXPECT_EQ(tokens.uid_for_token(bad), std::nullopt) << bad;

    auto req = http::request::make("GET", "/", {}, {{"Authorization", "Bearer " + b.token}});
    EXPECT_EQ(tokens.caller(req), "uid-b");
    EXPECT_EQ(tokens.caller(http::request::make("GET", "/")), std::nullopt);

    tokens.revoke(a.token);
    EXPECT_EQ(tokens.uid_for_token(a.token), std::nullopt);
    // Revoking one token leaves the user's other tokens valid.
    EXPECT_EQ(tokens.uid_for_token(a2.token), "uid-a");

    fake_now = 1'060'000;  // the moment of expiry is already too late
    EXPECT_EQ(tokens.uid_for_token(b.token), std::nullopt);
    // Three tokens were issued and a was revoked, so only a2 and b remain to purge.
    EXPECT_EQ(tokens.purge_expired(), 2);
}
