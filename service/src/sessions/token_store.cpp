/*
 * Issues random sign-in tokens and stores only a digest of each, with its uid and expiry; a lookup
 * hashes the presented token and matches live rows. A process-wide revocation counter lets
 * caller() look a request up once. The answer kept in the request is reused until any store
 * revokes a token or the kept expiry passes.
 */
#include "sessions/token_store.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "http/message.hpp"
#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/crypto.hpp"

namespace tamsa::sessions {

namespace {
// Counts revocations in this process, whichever store made them: a caller kept in a request
// from before a revocation is looked up again.
std::atomic<std::uint64_t> revocations{0};
}  // namespace

TAMSA_MIGRATION(sessions, 1,
                "CREATE TABLE session_token ("
                " digest TEXT PRIMARY KEY,"
                " uid TEXT NOT NULL,"
                " expires_ms INTEGER NOT NULL);"
                "CREATE INDEX session_token_uid ON session_token(uid);")

nlohmann::json to_json(const new_token& t) { return {{"token", t.token}, {"tokenExpired", t.expires_ms}}; }

token_store::token_store(storage::connection& db, std::int64_t lifetime_ms) : m_db(db), m_lifetime_ms(lifetime_ms) {}

new_token token_store::issue(std::string_view uid) {
    // Expiry is the store's clock plus the lifetime: now 1,000,000 ms with a lifetime of
    // 86,400,000 gives 87,400,000. The plain token is returned here and never written.
    new_token t{util::random_hex(32), m_clock() + m_lifetime_ms};
    m_db.exec("INSERT INTO session_token (digest, uid, expires_ms) VALUES (:d, :u, :e)",
              {{":d", util::digest_hex(t.token)}, {":u", std::string{uid}}, {":e", t.expires_ms}});
    return t;
}

http::caller_lookup token_store::look_up(std::string_view token) const {
    // The revocation count is read before the query, so a revocation during the lookup leaves the
    // kept answer stale and the next caller() looks up again.
    http::caller_lookup found{.revocations = revocations.load()};
    // Empty or oversized tokens skip the database but still return a result, so a guest's answer
    // is kept too.
    if (token.empty() || token.size() > 256) return found;
    m_db.query("SELECT uid, expires_ms FROM session_token WHERE digest = :d AND expires_ms > :now",
               {{":d", util::digest_hex(token)}, {":now", m_clock()}}, [&](const storage::row& r) {
                   found.uid = r.text(0);
                   found.expires_ms = r.int64(1);
               });
    return found;
}

std::optional<std::string> token_store::uid_for_token(std::string_view token) const { return look_up(token).uid; }

std::optional<std::string> token_store::caller(const http::request& req) const {
    auto& kept = req.caller;
    // A kept guest answer (no uid) is not expired by time, only by a revocation.
    if (!kept || kept->revocations != revocations.load() || (kept->uid && m_clock() >= kept->expires_ms))
        kept = look_up(req.bearer_token());
    return kept->uid;
}

void token_store::revoke(std::string_view token) {
    m_db.exec("DELETE FROM session_token WHERE digest = :d", {{":d", util::digest_hex(token)}});
    ++revocations;
}

void token_store::revoke_all(std::string_view uid) {
    m_db.exec("DELETE FROM session_token WHERE uid = :u", {{":u", std::string{uid}}});
    ++revocations;
}

std::int64_t token_store::purge_expired() {
    return m_db.exec("DELETE FROM session_token WHERE expires_ms <= :now", {{":now", m_clock()}});
}

}  // namespace tamsa::sessions
