#pragma once
// SQLite behind a small statement layer: statements prepared once and cached per connection,
// named parameters only, every failure turned into storage::error.
#include <cstdint>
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

namespace tamsa::storage {

using value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// {":name", value} pairs; the names include their ':' as written in the SQL.
using params = std::vector<std::pair<std::string_view, value>>;

class row {
public:
    explicit row(sqlite3_stmt* st) : m_st(st) {}
    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;

private:
    sqlite3_stmt* m_st;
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

struct open_options {
    bool create = true;
    int busy_timeout_ms = 5000;
};

class connection {
public:
    // ":memory:" for a private in-memory database. Sets WAL and the durability pragmas,
    // then applies every registered migration that has not run yet.
    explicit connection(const std::string& path, open_options o = {});
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Runs one statement; returns the number of rows changed.
    std::int64_t exec(std::string_view sql, const params& p = {});
    // Runs a query and calls fn(row) for each row.
    template <class F>
    void query(std::string_view sql, const params& p, F&& fn) {
        statement& st = prepare(sql);
        st.bind_all(p);
        struct resetter {
            statement& s;
            ~resetter() { s.reset(); }
        } guard{st};
        while (st.step()) fn(st.current());
    }
    // First column of the first row as text, if any.
    std::optional<std::string> query_text(std::string_view sql, const params& p = {});
    std::optional<std::int64_t> query_int(std::string_view sql, const params& p = {});

    // Several statements without parameters (schema scripts).
    void exec_script(std::string_view sql);

    statement& prepare(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    sqlite3* handle() const { return m_db; }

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
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, statement> m_cache;
};

// Throws storage::error for a sqlite result code that is not OK/ROW/DONE.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc, std::string_view context);

}  // namespace tamsa::storage
