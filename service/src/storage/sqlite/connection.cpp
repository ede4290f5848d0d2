/*
 * Implements the storage connection over SQLite, or over a PostgreSQL session when the location is
 * a PostgreSQL URL, and runs the registered migrations on open. SQLite statements are prepared
 * once and cached per SQL text. lend hands out the cached statement, or a fresh one while that is
 * lent, and the lease resets it on return. row reads columns from whichever backend produced them,
 * transactions nest through a savepoint, and SQLite failures are thrown as storage::error
 * classified by classify.
 */
#include "storage/sqlite/connection.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>

#include "storage/migrations.hpp"
#include "storage/postgres/session.hpp"

namespace tamsa::storage {

namespace {

// The low byte of an extended code is its primary code, so SQLITE_CONSTRAINT_UNIQUE lands in the
// SQLITE_CONSTRAINT case and is then told apart by the full value. This relies on extended result
// codes, which are turned on at open.
errc classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return errc::busy;
        case SQLITE_CONSTRAINT:
            return (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) ? errc::unique_constraint
                                                                                          : errc::constraint;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return errc::corrupt;
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN: return errc::io;
        case SQLITE_MISUSE:
        case SQLITE_ERROR:
        case SQLITE_RANGE: return errc::misuse;
        default: return errc::other;
    }
}

}  // namespace

// With a handle, the message and extended code come from it; without one, from the bare code. The
// text is prefixed with the step, as in prepare: ....
void throw_sqlite(sqlite3* db, int rc, std::string_view context) {
    std::string msg{context};
    msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw error(classify(db ? sqlite3_extended_errcode(db) : rc), msg);
}

// ---- row

// PostgreSQL rows come as text (the default result format); numbers are parsed here.
bool row::is_null(int col) const {
    if (m_res) return PQgetisnull(m_res, m_index, col) != 0;
    return sqlite3_column_type(m_st, col) == SQLITE_NULL;
}
std::int64_t row::int64(int col) const {
    // strtoll gives 0 for NULL (an empty field) or unparsable text, so callers test is_null when
    // that matters.
    if (m_res) return std::strtoll(PQgetvalue(m_res, m_index, col), nullptr, 10);
    return sqlite3_column_int64(m_st, col);
}
double row::real(int col) const {
    if (m_res) return std::strtod(PQgetvalue(m_res, m_index, col), nullptr);
    return sqlite3_column_double(m_st, col);
}
std::string row::text(int col) const {
    if (m_res)
        return std::string(PQgetvalue(m_res, m_index, col), static_cast<std::size_t>(PQgetlength(m_res, m_index, col)));
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
    // A NULL column yields a null pointer, read as an empty string; the length comes from
    // column_bytes, so embedded zero bytes are kept.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_st, col))) : std::string{};
}

// ---- statement

void statement::finalizer::operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }

statement::statement(sqlite3* db, std::string_view sql) : m_db(db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) throw_sqlite(db, rc, "prepare");
    m_st.reset(st);
}

statement::~statement() = default;

void statement::bind(std::string_view name, const value& v) {
    std::string n{name};
    // Names are looked up with their prefix, as :d. Index 0 means the statement has no such
    // parameter.
    int idx = sqlite3_bind_parameter_index(m_st.get(), n.c_str());
    if (idx == 0) throw error(errc::misuse, "unknown parameter " + n);
    int rc = std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(m_st.get(), idx);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(m_st.get(), idx, x);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(m_st.get(), idx, x);
            else return sqlite3_bind_text(m_st.get(), idx, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
        },
        v);
    if (rc != SQLITE_OK) throw_sqlite(m_db, rc, "bind");
}

void statement::bind_all(const params& p) {
    for (auto& [name, v] : p) bind(name, v);
}

bool statement::step() {
    int rc = sqlite3_step(m_st.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_sqlite(m_db, rc, "step");
}

void statement::reset() {
    sqlite3_reset(m_st.get());
    sqlite3_clear_bindings(m_st.get());
}

// ---- connection

connection::connection(const std::string& path, open_options o) {
    if (postgres::is_url(path)) {
        m_pg = std::make_unique<postgres::session>(path);
        migrate(*this);
        return;
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (o.create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        // sqlite3_open_v2 can leave a handle even on failure; it is closed and cleared before
        // throwing.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw error(classify(rc), "open " + path + ": " + msg);
    }
    // Extended codes are enabled before any statement so classify can tell unique violations from
    // other constraint failures.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, o.busy_timeout_ms);
    // WAL with synchronous=NORMAL: a committed transaction is in the WAL file (in the OS page
    // cache) before sqlite3_step returns, so a crash of this process loses nothing that was
    // answered; only a power cut or kernel crash can drop the last transactions.
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    // Check the file before trusting it (throws corrupt for a file that is not a database).
    exec_script("PRAGMA schema_version;");
    migrate(*this);
}

connection::~connection() {
    m_cache.clear();  // statements must be finalized before the close
    if (m_db) sqlite3_close(m_db);
}

statement_lease::~statement_lease() {
    // Resetting returns the statement to its start; when it came from the cache, it is marked free
    // for the next lend.
    m_st->reset();
    if (m_lent) *m_lent = false;
}

statement_lease connection::lend(std::string_view sql) {
    if (m_pg) throw error(errc::misuse, "lend: SQLite only");
    std::string key{sql};
    auto it = m_cache.find(key);
    if (it == m_cache.end()) it = m_cache.emplace(key, cached_statement{statement{m_db, sql}}).first;
    // The cached statement is lent out and not yet returned, so an uncached copy is prepared and
    // owned by this lease.
    if (it->second.lent) return statement_lease{std::make_unique<statement>(m_db, sql)};
    return statement_lease{it->second.st, it->second.lent};
}

std::int64_t connection::run_postgres(std::string_view sql, const params& p, const std::function<void(const row&)>& fn) {
    return m_pg->run(sql, p, fn);
}

std::int64_t connection::exec(std::string_view sql, const params& p) {
    if (m_pg) return m_pg->run(sql, p, [](const row&) {});
    query(sql, p, [](const row&) {});
    // sqlite3_changes64 counts rows changed by the most recent INSERT, UPDATE or DELETE on this
    // handle, which here is the statement just run.
    return sqlite3_changes64(m_db);
}

std::optional<std::string> connection::query_text(std::string_view sql, const params& p) {
    std::optional<std::string> out;
    query(sql, p, [&](const row& r) {
        if (!out && !r.is_null(0)) out = r.text(0);
    });
    return out;
}

std::optional<std::int64_t> connection::query_int(std::string_view sql, const params& p) {
    std::optional<std::int64_t> out;
    query(sql, p, [&](const row& r) {
        if (!out && !r.is_null(0)) out = r.int64(0);
    });
    return out;
}

void connection::exec_script(std::string_view sql) {
    if (m_pg) return m_pg->exec_script(sql);
    std::string s{sql};
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        throw error(classify(sqlite3_extended_errcode(m_db)), "exec: " + msg);
    }
}

std::int64_t connection::last_insert_rowid() const {
    if (m_pg) throw error(errc::misuse, "last_insert_rowid: SQLite only");
    return sqlite3_last_insert_rowid(m_db);
}

// PostgreSQL's plain BEGIN (read committed) takes no lock up front, unlike BEGIN IMMEDIATE:
// a store that reads, then writes what it read, locks the row it reads (see document_store).
connection::transaction::transaction(connection& c)
    : m_c(c), m_nested(c.m_pg ? c.m_pg->in_transaction() : sqlite3_get_autocommit(c.m_db) == 0) {
    // Every nested level uses the one savepoint name, nested. SQLite's BEGIN IMMEDIATE takes the
    // write lock up front, so a second writer waits under the busy timeout at the start instead of
    // failing partway.
    m_c.exec_script(m_nested ? "SAVEPOINT nested" : c.m_pg ? "BEGIN" : "BEGIN IMMEDIATE");
}

connection::transaction::~transaction() {
    // Without a commit, destruction rolls back: an inner level rolls back to its savepoint and
    // releases it, leaving the outer transaction open.
    if (!m_done) {
        try {
            m_c.exec_script(m_nested ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
        } catch (...) {
            // Rolling back a transaction the database already ended is harmless.
        }
    }
    // Runs after both commit and rollback, telling the session the outermost transaction is over.
    if (!m_nested && m_c.m_pg) m_c.m_pg->transaction_ended();
}

void connection::transaction::commit() {
    // If the release or COMMIT throws, m_done stays false and the destructor attempts a rollback.
    m_c.exec_script(m_nested ? "RELEASE nested" : "COMMIT");
    m_done = true;
}

}  // namespace tamsa::storage
