#include "sessions/token_store.hpp"

#include <chrono>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "http/message.hpp"
#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"

namespace tamsa::sessions {

TAMSA_MIGRATION(sessions, 1,
                "CREATE TABLE session_token ("
                " digest TEXT PRIMARY KEY,"
                " uid TEXT NOT NULL,"
                " expires_ms INTEGER NOT NULL);"
                "CREATE INDEX session_token_uid ON session_token(uid);")

namespace {

std::string to_hex(const unsigned char* p, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

std::string digest_of(std::string_view token) {
    unsigned char d[crypto_generichash_BYTES];
    crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return to_hex(d, sizeof d);
}

}  // namespace

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

nlohmann::json to_json(const new_token& t) { return {{"token", t.token}, {"tokenExpired", t.expires_ms}}; }

token_store::token_store(storage::connection& db, std::int64_t lifetime_ms) : m_db(db), m_lifetime_ms(lifetime_ms) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

new_token token_store::issue(std::string_view uid) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    new_token t{to_hex(raw, sizeof raw), m_clock() + m_lifetime_ms};
    m_db.exec("INSERT INTO session_token (digest, uid, expires_ms) VALUES (:d, :u, :e)",
              {{":d", digest_of(t.token)}, {":u", std::string{uid}}, {":e", t.expires_ms}});
    return t;
}

std::optional<std::string> token_store::uid_for_token(std::string_view token) const {
    if (token.empty() || token.size() > 256) return std::nullopt;
    return m_db.query_text("SELECT uid FROM session_token WHERE digest = :d AND expires_ms > :now",
                           {{":d", digest_of(token)}, {":now", m_clock()}});
}

std::optional<std::string> token_store::caller(const http::request& req) const {
    return uid_for_token(req.bearer_token());
}

void token_store::revoke(std::string_view token) {
    m_db.exec("DELETE FROM session_token WHERE digest = :d", {{":d", digest_of(token)}});
}

void token_store::revoke_all(std::string_view uid) {
    m_db.exec("DELETE FROM session_token WHERE uid = :u", {{":u", std::string{uid}}});
}

std::int64_t token_store::purge_expired() {
    return m_db.exec("DELETE FROM session_token WHERE expires_ms <= :now", {{":now", m_clock()}});
}

}  // namespace tamsa::sessions
