#include "storage/migrations.hpp"

#include <algorithm>

#include "storage/postgres/session.hpp"
#include "storage/sqlite/connection.hpp"
#include "util/clock.hpp"

namespace tamsa::storage {

namespace {
std::vector<migration>& registry() {
    static std::vector<migration> r;
    return r;
}
}  // namespace

bool register_migration(migration m) {
    registry().push_back(std::move(m));
    return true;
}

const std::vector<migration>& registered_migrations() { return registry(); }

namespace {

// Instances starting together against one PostgreSQL database take turns: the first applies the
// steps, the others wait here and then find them recorded. SQLite needs nothing: each step's
// BEGIN IMMEDIATE already serialises, and the recorded check runs again inside it.
class migration_lock {
public:
    explicit migration_lock(connection& c) : m_c(c) {
        if (held()) m_c.exec("SELECT pg_advisory_lock(:k)", {{":k", key}});
    }
    ~migration_lock() {
        try {
            if (held()) m_c.exec("SELECT pg_advisory_unlock(:k)", {{":k", key}});
        } catch (...) {
            // A lost connection has released the lock with it.
        }
    }

private:
    static constexpr std::int64_t key = 0x74616d7361;  // "tamsa"
    bool held() const { return m_c.sql_dialect() == dialect::postgres; }
    connection& m_c;
};

}  // namespace

void migrate(connection& c) {
    migration_lock lock{c};
    const bool postgres = c.sql_dialect() == dialect::postgres;
    const std::string table =
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " subsystem TEXT NOT NULL, version INTEGER NOT NULL, applied_ms INTEGER NOT NULL,"
        " PRIMARY KEY (subsystem, version))";
    c.exec_script(postgres ? postgres::translate_schema(table) : table);
    std::vector<const migration*> steps;
    for (auto& m : registry()) steps.push_back(&m);
    std::sort(steps.begin(), steps.end(), [](auto* a, auto* b) {
        return a->subsystem != b->subsystem ? a->subsystem < b->subsystem : a->version < b->version;
    });
    auto recorded = [&](const migration& m) {
        return c.query_int("SELECT 1 FROM schema_migrations WHERE subsystem = :s AND version = :v",
                           {{":s", m.subsystem}, {":v", std::int64_t{m.version}}})
            .has_value();
    };
    for (auto* m : steps) {
        if (recorded(*m)) continue;
        connection::transaction tx{c};
        if (recorded(*m)) continue;  // another process applied it while this one waited for the lock
        if (!m->sql.empty()) c.exec_script(postgres ? postgres::translate_schema(m->sql) : m->sql);
        if (m->run) m->run(c);
        c.exec("INSERT INTO schema_migrations (subsystem, version, applied_ms) VALUES (:s, :v, :now)",
               {{":s", m->subsystem}, {":v", std::int64_t{m->version}}, {":now", util::now_ms()}});
        tx.commit();
    }
}

}  // namespace tamsa::storage
