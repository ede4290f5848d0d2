#pragma once
// Versioned schema steps. Each subsystem registers its own steps from its own file; a step runs
// once per database, inside a transaction, in (subsystem, version) order. Never edit a step
// that has shipped: add the next version instead.
//
//   TAMSA_MIGRATION(chat_records, 1, "CREATE TABLE chat_record (...);")
//
#include <functional>
#include <string>
#include <vector>

namespace tamsa::storage {

class connection;

struct migration {
    std::string subsystem;
    int version = 0;
    std::string sql;                        // a script, or
    std::function<void(connection&)> run;  // code, for steps SQL alone cannot express
};

bool register_migration(migration m);
const std::vector<migration>& registered_migrations();
// Applies the registered steps not yet recorded in the database.
void migrate(connection& c);

#define TAMSA_MIGRATION(subsystem, version, sql)                                                   \
    [[maybe_unused]] static const bool tamsa_migration_##subsystem##_##version =                   \
        ::tamsa::storage::register_migration({#subsystem, version, sql, {}});

}  // namespace tamsa::storage
