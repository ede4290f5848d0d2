#include "storage/migrations.hpp"

#include <algorithm>

#include "storage/sqlite/connection.hpp"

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

void migrate(connection& c) {
    c.exec_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " subsystem TEXT NOT NULL, version INTEGER NOT NULL, applied_ms INTEGER NOT NULL,"
        " PRIMARY KEY (subsystem, version))");
    std::vector<const migration*> steps;
    for (auto& m : registry()) steps.push_back(&m);
    std::sort(steps.begin(), steps.end(), [](auto* a, auto* b) {
        return a->subsystem != b->subsystem ? a->subsystem < b->subsystem : a->version < b->version;
    });
    for (auto* m : steps) {
        auto done = c.query_int("SELECT 1 FROM schema_migrations WHERE subsystem = :s AND version = :v",
                                {{":s", m->subsystem}, {":v", std::int64_t{m->version}}});
        if (done) continue;
        connection::transaction tx{c};
        if (!m->sql.empty()) c.exec_script(m->sql);
        if (m->run) m->run(c);
        c.exec("INSERT INTO schema_migrations (subsystem, version, applied_ms) "
               "VALUES (:s, :v, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))",
               {{":s", m->subsystem}, {":v", std::int64_t{m->version}}});
        tx.commit();
    }
}

}  // namespace tamsa::storage
