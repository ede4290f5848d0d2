/*
 * Counts attempts per key in fixed windows and reports how long a key must wait once its window is
 * used up. When the constructor was given a PostgreSQL connection, take() runs one upsert on the
 * attempt_window table and returns its verdict. Otherwise take() works on the mutex-guarded map.
 * give_back() takes one counted attempt off the same store, so callers can take before doing the
 * work and return attempts that proved harmless.
 */
#include "accounts/attempt_limiter.hpp"

#include <iterator>

#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"

namespace tamsa::accounts {

TAMSA_MIGRATION(attempt_limits, 1,
                "CREATE TABLE attempt_window ("
                " scope TEXT NOT NULL,"
                " key TEXT NOT NULL,"
                " start_ms INTEGER NOT NULL,"
                " used INTEGER NOT NULL,"
                " PRIMARY KEY (scope, key));")

attempt_limiter::attempt_limiter(int max, std::int64_t window_ms, storage::connection& db, std::string scope)
    : m_max(max), m_window_ms(window_ms) {
    // Only PostgreSQL gets shared rows. For other dialects m_shared stays null and m_scope stays
    // empty, so every call counts in memory.
    if (db.sql_dialect() != storage::dialect::postgres) return;
    m_shared = &db;
    m_scope = std::move(scope);
}

std::int64_t attempt_limiter::take(std::string_view key, std::int64_t now_ms) {
    if (m_shared) {
        const storage::params p{{":s", m_scope}, {":k", std::string{key}}, {":now", now_ms}, {":w", m_window_ms},
                                {":max", std::int64_t{m_max}}};
        // Every 1000th take on this instance deletes this scope's expired rows, so keys that are
        // never seen again do not pile up.
        if (++m_takes % 1000 == 0)
            m_shared->exec("DELETE FROM attempt_window WHERE scope = :s AND start_ms <= :now - :w",
                           {{":s", m_scope}, {":now", now_ms}, {":w", m_window_ms}});
        // One statement, so that instances counting the same key at once each count. `used`
        // stops at max + 1: over max means refused.
        std::int64_t start = now_ms, used = 0;
        m_shared->query(
            "INSERT INTO attempt_window AS a (scope, key, start_ms, used) VALUES (:s, :k, :now, 1) "
            "ON CONFLICT (scope, key) DO UPDATE SET "
            " start_ms = CASE WHEN a.start_ms <= :now - :w THEN :now ELSE a.start_ms END,"
            " used = CASE WHEN a.start_ms <= :now - :w THEN 1 ELSE LEAST(a.used + 1, :max + 1) END "
            "RETURNING start_ms, used",
            p, [&](const storage::row& r) {
                start = r.int64(0);
                used = r.int64(1);
            });
        // The wait runs to the window's end. For example, with start 1,000,000, window 3,600,000
        // and now 1,600,000, the wait is 3,000,000 ms.
        return used > m_max ? start + m_window_ms - now_ms : 0;
    }
    std::lock_guard lock{m_mutex};
    auto it = m_slots.find(std::string{key});
    if (it == m_slots.end()) {
        // Expired entries are swept only when the map is full, not on every call.
        if (m_slots.size() >= m_max_keys) {
            std::erase_if(m_slots, [&](const auto& kv) { return now_ms - kv.second.start_ms >= m_window_ms; });
            // Still full: let the attempt through uncounted rather than lock everyone out.
            if (m_slots.size() >= m_max_keys) return 0;
        }
        it = m_slots.emplace(std::string{key}, slot{now_ms, 0}).first;
    }
    slot& s = it->second;
    // A window that has ended restarts lazily at this attempt.
    if (now_ms - s.start_ms >= m_window_ms) s = {now_ms, 0};
    // In memory a refused attempt is not counted. With max 3 and used 3, the call returns the
    // remaining wait and leaves used at 3.
    if (s.used >= m_max) return s.start_ms + m_window_ms - now_ms;
    ++s.used;
    return 0;
}

void attempt_limiter::give_back(std::string_view key) {
    if (m_shared) {
        // LEAST brings a refused count (max + 1) back to max before taking one off. A row already
        // at 0 is left alone.
        m_shared->exec("UPDATE attempt_window SET used = LEAST(used, :max) - 1 WHERE scope = :s AND key = :k AND used > 0",
                       {{":s", m_scope}, {":k", std::string{key}}, {":max", std::int64_t{m_max}}});
        return;
    }
    std::lock_guard lock{m_mutex};
    auto it = m_slots.find(std::string{key});
    if (it != m_slots.end() && it->second.used > 0) --it->second.used;
}

}  // namespace tamsa::accounts
