#pragma once
// PostgreSQL behind the same statement layer as SQLite: the store SQL keeps its `:name`
// parameters, translated to `$n` once per statement and prepared once per server connection.
// A lost connection is reopened before the next statement that runs outside a transaction;
// until the server answers again every call throws errc::unavailable.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/sqlite/connection.hpp"

struct pg_conn;
struct pg_result;

namespace tamsa::storage::postgres {

// `:name` parameters (not `::` casts, not inside quotes) become `$1`, `$2`... in order of first
// use; `names[i]` is the parameter written as `$i+1`.
struct translated {
    std::string sql;
    std::vector<std::string> names;
};
translated translate_parameters(std::string_view sql);

// The schema scripts are written once, in SQLite's words; these are the few that differ.
std::string translate_schema(std::string_view sql);

bool is_url(std::string_view location);

class session {
public:
    explicit session(const std::string& url);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Runs one statement; calls fn for each row and returns the number of rows changed.
    std::int64_t run(std::string_view sql, const params& p, const std::function<void(const row&)>& fn);
    void exec_script(std::string_view sql);
    bool in_transaction() const;
    // The transaction's end on this side: after a connection lost inside it, calls work again.
    void transaction_ended();

private:
    struct prepared {
        std::string name;
        std::vector<std::string> names;
    };
    void ensure_open();
    const prepared& prepare(std::string_view sql);
    void guarded(const pg_result* res, std::string_view context);

    std::string m_url;
    pg_conn* m_conn = nullptr;
    std::unordered_map<std::string, prepared> m_prepared;  // valid for the current server connection only
    bool m_broken_tx = false;
    std::int64_t m_next_attempt_ms = 0;
};

}  // namespace tamsa::storage::postgres
