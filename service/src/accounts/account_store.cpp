/*
 * Keeps accounts, sign-in failure counters and mailed codes in SQLite, through one connection each
 * class holds by reference. Account rows are read through one query helper. Uniqueness of e-mail
 * and openid is left to the table: a colliding write comes back as false or nothing instead of an
 * error. sign_in_guard keeps a failure count and a lock-until time per key, and its reserve counts
 * an attempt before the password is checked. email_codes stores only a digest of "id:code"; issue
 * enforces the resend gap, and verify counts wrong guesses and uses a code up with a conditional
 * update.
 */
#include "accounts/account_store.hpp"

#include <algorithm>

#include "accounts/credentials.hpp"
#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/crypto.hpp"

namespace tamsa::accounts {

// email and wx_openid are nullable and UNIQUE, and unbound values are stored as NULL, so any
// number of accounts may lack them. The index serves issue's MAX lookup and verify's newest-code
// lookup.
TAMSA_MIGRATION(accounts, 1,
                "CREATE TABLE account ("
                " uid TEXT PRIMARY KEY,"
                " email TEXT UNIQUE,"
                " password_hash TEXT NOT NULL DEFAULT '',"
                " wx_openid TEXT UNIQUE,"
                " nickname TEXT NOT NULL DEFAULT '',"
                " register_ms INTEGER NOT NULL);"
                "CREATE TABLE sign_in_failure ("
                " key TEXT PRIMARY KEY,"
                " failures INTEGER NOT NULL,"
                " locked_until_ms INTEGER NOT NULL);"
                "CREATE TABLE email_code ("
                " id TEXT PRIMARY KEY,"
                " email TEXT NOT NULL,"
                " scene TEXT NOT NULL,"
                " digest TEXT NOT NULL,"
                " created_ms INTEGER NOT NULL,"
                " expires_ms INTEGER NOT NULL,"
                " attempts INTEGER NOT NULL DEFAULT 0,"
                " used INTEGER NOT NULL DEFAULT 0);"
                "CREATE INDEX email_code_by_address ON email_code(email, scene, created_ms);")

namespace {

// COALESCE turns the NULLs back into empty strings, which the account struct reads as "none
// bound"; the column order matches the constructor in one().
constexpr const char* account_columns = "SELECT uid, COALESCE(email, ''), password_hash, COALESCE(wx_openid, ''), nickname, register_ms FROM account ";

// Yields nothing when no row matches; every WHERE passed here is on the primary key or a UNIQUE
// column.
std::optional<account> one(storage::connection& db, std::string_view where, std::string_view value) {
    std::optional<account> out;
    db.query(std::string{account_columns} + std::string{where}, {{":v", std::string{value}}}, [&](const storage::row& r) {
        out = account{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5)};
    });
    return out;
}

// Without this, two accounts without an e-mail would both hold '' and clash on the UNIQUE column.
storage::value text_or_null(const std::string& s) {
    if (s.empty()) return nullptr;
    return s;
}

// Runs a write that may hit the unique e-mail or openid: false when another account holds it.
template <class Write>
bool written_unless_taken(Write write) {
    // Only a unique-constraint error becomes false; any other storage error is rethrown to the
    // caller.
    try {
        write();
        return true;
    } catch (const storage::error& e) {
        if (e.code() != storage::errc::unique_constraint) throw;
        return false;
    }
}

// A code is kept only as a digest bound to its id.
std::string code_digest(std::string_view id, std::string_view code) {
    // Binding the id means the same six digits under another id give a different digest.
    return util::digest_hex(std::string{id} + ":" + std::string{code});
}

}  // namespace

std::optional<account> account_store::by_uid(std::string_view uid) const { return one(m_db, "WHERE uid = :v", uid); }
std::optional<account> account_store::by_email(std::string_view email) const {
    // An empty address returns at once without a query.
    if (email.empty()) return std::nullopt;
    return one(m_db, "WHERE email = :v", email);
}
std::optional<account> account_store::by_openid(std::string_view openid) const {
    if (openid.empty()) return std::nullopt;
    return one(m_db, "WHERE wx_openid = :v", openid);
}

// Returns the in-memory value just inserted, or nothing when the insert hit a unique e-mail or
// openid.
std::optional<account> account_store::create(std::string email, std::string password_hash, std::string openid,
                                             std::string nickname, std::int64_t now_ms) {
    account a{util::random_hex(12), std::move(email), std::move(password_hash), std::move(openid), std::move(nickname), now_ms};
    bool stored = written_unless_taken([&] {
        return m_db.exec("INSERT INTO account (uid, email, password_hash, wx_openid, nickname, register_ms) "
                         "VALUES (:u, :e, :p, :o, :n, :r)",
                         {{":u", a.uid}, {":e", text_or_null(a.email)}, {":p", a.password_hash},
                          {":o", text_or_null(a.wx_openid)}, {":n", a.nickname}, {":r", a.register_ms}});
    });
    if (!stored) return std::nullopt;
    return a;
}

void account_store::set_password(std::string_view uid, std::string_view password_hash) {
    // An unknown uid updates no row and reports nothing.
    m_db.exec("UPDATE account SET password_hash = :p WHERE uid = :u", {{":p", std::string{password_hash}}, {":u", std::string{uid}}});
}

bool account_store::bind_email(std::string_view uid, std::string_view email, std::string_view password_hash) {
    // The e-mail and the password hash change in one statement. The result reports only a unique
    // clash, not whether uid matched a row.
    return written_unless_taken([&] {
        return m_db.exec("UPDATE account SET email = :e, password_hash = :p WHERE uid = :u",
                         {{":e", std::string{email}}, {":p", std::string{password_hash}}, {":u", std::string{uid}}});
    });
}

bool account_store::bind_openid(std::string_view uid, std::string_view openid) {
    return written_unless_taken([&] {
        return m_db.exec("UPDATE account SET wx_openid = :o WHERE uid = :u", {{":o", std::string{openid}}, {":u", std::string{uid}}});
    });
}

// --- sign_in_guard ---

std::int64_t sign_in_guard::wait_ms(std::string_view key, std::int64_t now_ms) const {
    auto until = m_db.query_int("SELECT locked_until_ms FROM sign_in_failure WHERE key = :k", {{":k", std::string{key}}});
    // No row, or a lock time already past, means no wait.
    return until && *until > now_ms ? *until - now_ms : 0;
}

std::int64_t sign_in_guard::reserve(std::string_view key, std::int64_t now_ms) {
    // A locked key gets its remaining wait and nothing is counted; for example, locked until now +
    // 2,000 returns 2,000. Otherwise the attempt is counted as failed before any password is
    // checked.
    if (auto wait = wait_ms(key, now_ms); wait > 0) return wait;
    failed(key, now_ms);
    return 0;
}

void sign_in_guard::failed(std::string_view key, std::int64_t now_ms) {
    // Counted in one statement: instances failing the same account at once each add theirs.
    std::int64_t failures = 0;
    // The upsert with RETURNING gives the count after this failure's own increment.
    m_db.query("INSERT INTO sign_in_failure (key, failures, locked_until_ms) VALUES (:k, 1, 0) "
               "ON CONFLICT(key) DO UPDATE SET failures = sign_in_failure.failures + 1 RETURNING failures",
               {{":k", std::string{key}}}, [&](const storage::row& r) { failures = r.int64(0); });
    // Below the threshold no lock is written, and locked_until_ms keeps its earlier value.
    if (failures < m_limits.free_failures) return;
    std::int64_t lock = m_limits.base_lock_ms;
    // Doubling stops once the cap is reached and min clamps the result. With the defaults (5,
    // 30,000, 3,600,000), the 5th failure locks 30 s and the 6th 60 s; the 12th gives 30,000 * 128
    // = 3,840,000, clamped to 3,600,000.
    for (std::int64_t i = m_limits.free_failures; i < failures && lock < m_limits.max_lock_ms; ++i) lock *= 2;
    m_db.exec("UPDATE sign_in_failure SET locked_until_ms = :u WHERE key = :k",
              {{":k", std::string{key}}, {":u", now_ms + std::min(lock, m_limits.max_lock_ms)}});
}

void sign_in_guard::succeeded(std::string_view key) {
    // Deleting the row clears the count and the lock together.
    m_db.exec("DELETE FROM sign_in_failure WHERE key = :k", {{":k", std::string{key}}});
}

// --- email_codes ---

email_codes::issued email_codes::issue(std::string_view email, std::string_view scene, std::int64_t now_ms) {
    // Only rows still stored count, so withdrawn or purged codes do not hold the gap.
    auto last = m_db.query_int("SELECT MAX(created_ms) FROM email_code WHERE email = :e AND scene = :s",
                               {{":e", std::string{email}}, {":s", std::string{scene}}});
    // A refusal carries the rest of the gap with an empty id and code. For example, the last code
    // at 0 and now at 15,000 give a retry of 45,000.
    if (last && now_ms - *last < m_limits.resend_gap_ms) return {{}, {}, m_limits.resend_gap_ms - (now_ms - *last)};
    issued out{util::random_hex(12), random_code(), 0};
    // Purges codes that expired more than a lifetime ago. With a lifetime of 600,000, a code
    // created at 0 expires at 600,000 and is purged once now passes 1,200,000.
    m_db.exec("DELETE FROM email_code WHERE expires_ms < :now", {{":now", now_ms - m_limits.lifetime_ms}});
    m_db.exec("INSERT INTO email_code (id, email, scene, digest, created_ms, expires_ms) VALUES (:i, :e, :s, :d, :c, :x)",
              {{":i", out.id}, {":e", std::string{email}}, {":s", std::string{scene}}, {":d", code_digest(out.id, out.code)},
               {":c", now_ms}, {":x", now_ms + m_limits.lifetime_ms}});
    return out;
}

void email_codes::withdraw(std::string_view id) {
    m_db.exec("DELETE FROM email_code WHERE id = :i", {{":i", std::string{id}}});
}

email_codes::check email_codes::verify(std::string_view email, std::string_view scene, std::string_view code,
                                       std::string_view id, std::int64_t now_ms) {
    struct candidate {
        std::string id, digest;
        std::int64_t expires = 0, attempts = 0, used = 0;
    };
    std::optional<candidate> c;
    auto take = [&](const storage::row& r) { c = candidate{r.text(0), r.text(1), r.int64(2), r.int64(3), r.int64(4)}; };
    const storage::params p{{":e", std::string{email}}, {":s", std::string{scene}}, {":i", std::string{id}}};
    // Without an id only the pair's newest code is looked at, so an older unexpired code stops
    // verifying once a newer one is issued; with an id, the row must also match the e-mail and the
    // scene.
    if (id.empty())
        m_db.query("SELECT id, digest, expires_ms, attempts, used FROM email_code WHERE email = :e AND scene = :s "
                   "AND :i = '' ORDER BY created_ms DESC LIMIT 1",
                   p, take);
    else
        m_db.query("SELECT id, digest, expires_ms, attempts, used FROM email_code WHERE id = :i AND email = :e AND scene = :s",
                   p, take);
    // A missing, used, expired (expires <= now) or exhausted code is reported expired, and no
    // attempt is counted.
    if (!c || c->used || c->expires <= now_ms || c->attempts >= m_limits.max_attempts) return check::expired;
    // A guess that is not six characters long counts as a wrong attempt without being hashed. With
    // max_attempts 5, the 5th wrong guess makes every later check expired.
    if (code.size() != 6 || code_digest(c->id, code) != c->digest) {
        m_db.exec("UPDATE email_code SET attempts = attempts + 1 WHERE id = :i", {{":i", c->id}});
        return check::wrong;
    }
    // Only one of two instances checking the same code at once may use it.
    if (m_db.exec("UPDATE email_code SET used = 1 WHERE id = :i AND used = 0", {{":i", c->id}}) == 0) return check::expired;
    return check::ok;
}

}  // namespace tamsa::accounts
