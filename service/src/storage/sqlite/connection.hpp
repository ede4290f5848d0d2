#pragma once
// SQLite (the embedded default) or PostgreSQL (several instances on one database) behind a small
// statement layer: statements prepared once and cached per connection, named parameters only,
// every failure turned into storage::error. A cached SQLite statement is lent to one query at a
// time: a query run while another with the same SQL is still stepping (from its row callback)
// gets a fresh statement, so neither resets the other's cursor. PostgreSQL rows are fetched
// whole before the callback runs, so the same holds there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "storage/error.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct pg_result;

namespace tamsa::storage {

namespace postgres {
class session;
}

using value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// {":name", value} pairs; the names include their ':' as written in the SQL.
using params = std::vector<std::pair<std::string_view, value>>;

class row {
public:
    explicit row(sqlite3_stmt* st) : m_st(st) {}
    row(const pg_result* res, int index) : m_res(res), m_index(index) {}
    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;

private:
    sqlite3_stmt* m_st = nullptr;
    const pg_result* m_res = nullptr;
    int m_index = 0;
};

class statement {
public:
    statement(sqlite3* db, std::string_view sql);
    statement(statement&&) noexcept = default;
    ~statement();

    void bind(std::string_view name, const value& v);
    void bind_all(const params& p);
    // Next row; false when done. Throws storage::error on failure.
    bool step();
    row current() const { return row{m_st.get()}; }
    void reset();

private:
    struct finalizer {
        void operator()(sqlite3_stmt* s) const noexcept;
    };
    std::unique_ptr<sqlite3_stmt, finalizer> m_st;
    sqlite3* m_db;
};

// A statement lent for one run: the connection's cached one, or a fresh one when the cached one
// is lent already. Reset (cursor and bindings) and given back when the lease ends.
class statement_lease {
public:
    statement_lease(const statement_lease&) = delete;
    statement_lease& operator=(const statement_lease&) = delete;
    ~statement_lease();

    statement& operator*() const { return *m_st; }
    statement* operator->() const { return m_st; }

private:
    friend class connection;
    statement_lease(statement& cached, bool& lent) : m_st(&cached), m_lent(&lent) { lent = true; }
    explicit statement_lease(std::unique_ptr<statement> fresh) : m_own(std::move(fresh)), m_st(m_own.get()) {}

    std::unique_ptr<statement> m_own;
    statement* m_st;
    bool* m_lent = nullptr;
};

struct open_options {
    bool create = true;
    int busy_timeout_ms = 5000;
};

enum class dialect { sqlite, postgres };

class connection {
public:
    // A file path, ":memory:" for a private in-memory database, or a postgresql:// URL. SQLite
    // gets WAL and the durability pragmas; then every registered migration that has not run yet
    // is applied.
    explicit connection(const std::string& location, open_options o = {});
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Runs one statement; returns the number of rows changed.
    std::int64_t exec(std::string_view sql, const params& p = {});
    // Runs a query and calls fn(row) for each row.
    // fn may run further queries on this connection, the same SQL included.
    template <class F>
    void query(std::string_view sql, const params& p, F&& fn) {
        if (m_pg) {
            run_postgres(sql, p, [&](const row& r) { fn(r); });
            return;
        }
        statement_lease st = lend(sql);
        st->bind_all(p);
        while (st->step()) fn(st->current());
    }
    // First column of the first row as text, if any.
    std::optional<std::string> query_text(std::string_view sql, const params& p = {});
    std::optional<std::int64_t> query_int(std::string_view sql, const params& p = {});

    // Several statements without parameters (schema scripts).
    void exec_script(std::string_view sql);

    // The cached statement for `sql` (prepared on first use) if no one holds it, else a fresh one.
    // SQLite only, as are last_insert_rowid and handle.
    statement_lease lend(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    sqlite3* handle() const { return m_db; }

    // For the rare statement whose words differ between the two (row locks, for one).
    dialect sql_dialect() const { return m_pg ? dialect::postgres : dialect::sqlite; }

    // RAII transaction: commits when commit() was called, rolls back otherwise. Inside
    // another transaction it becomes a savepoint, so store functions can nest freely.
    class transaction {
    public:
        explicit transaction(connection& c);
        ~transaction();
        void commit();

    private:
        connection& m_c;
        bool m_done = false;
        bool m_nested = false;
    };

private:
    struct cached_statement {
        statement st;
        bool lent = false;
    };
    std::int64_t run_postgres(std::string_view sql, const params& p, const std::function<void(const row&)>& fn);

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, cached_statement> m_cache;  // nodes stay put: leases point into them
    std::unique_ptr<postgres::session> m_pg;
};

// Throws storage::error for a sqlite result code that is not OK/ROW/DONE.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc, std::string_view context);

}  // namespace tamsa::storage
