/*
 * Runs the storage connection against SQLite and PostgreSQL: parameter binding, mapping of
 * failures to errc conditions, nested queries, rollback, migrations across a reopen and 64-bit
 * integers. After those come PostgreSQL-only checks of parameter and schema translation,
 * concurrent startup and a server restart, and a SQLite check that a non-database file is refused.
 * Each TEST_P opens a fresh database for its backend. Opening a connection applies the two
 * storage_test migrations, so every test finds storage_test_item with its note column.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "storage/migrations.hpp"
#include "storage/postgres/session.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa::storage;

// Every case runs on SQLite and on PostgreSQL.
class storage : public ::testing::TestWithParam<std::string> {
protected:
    std::string fresh() { return tamsa::test::fresh_database(GetParam()); }
};
// Each TEST_P in the suite runs once for each name in database_backends.
INSTANTIATE_TEST_SUITE_P(backends, storage, ::testing::ValuesIn(tamsa::test::database_backends));

// Version 2 adds the note column after version 1 creates the table; the later tests rely on both
// having run.
TAMSA_MIGRATION(storage_test, 1, "CREATE TABLE storage_test_item (id TEXT PRIMARY KEY, n INTEGER);")
TAMSA_MIGRATION(storage_test, 2, "ALTER TABLE storage_test_item ADD COLUMN note TEXT;")

TEST_P(storage, named_parameters_round_trip_every_value_kind) {
    connection db{fresh()};
    db.exec("INSERT INTO storage_test_item (id, n, note) VALUES (:id, :n, :note)",
            {{":id", std::string{"a'); DROP TABLE storage_test_item; --"}}, {":n", std::int64_t{42}}, {":note", nullptr}});
    EXPECT_EQ(db.query_int("SELECT n FROM storage_test_item WHERE id = :id",
                           {{":id", std::string{"a'); DROP TABLE storage_test_item; --"}}}),
              42);
    EXPECT_EQ(db.query_text("SELECT note FROM storage_test_item"), std::nullopt);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 1);
}

TEST_P(storage, failures_map_to_conditions_and_leave_statements_usable) {
    connection db{fresh()};
    const char* insert = "INSERT INTO storage_test_item (id, n) VALUES (:id, :n)";
    db.exec(insert, {{":id", std::string{"k"}}, {":n", std::int64_t{1}}});
    try {
        db.exec(insert, {{":id", std::string{"k"}}, {":n", std::int64_t{2}}});
        FAIL() << "duplicate key accepted";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), errc::unique_constraint);
        // Both accessors must report the same condition.
        EXPECT_EQ(e.error_code(), errc::unique_constraint);
    }
    // The cached statement was reset after the failure and works again.
    db.exec(insert, {{":id", std::string{"k2"}}, {":n", std::int64_t{2}}});
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 2);

    EXPECT_THROW(db.exec("SELECT * FROM no_such_table"), error);
    try {
        // The SQL names :a but only :b is bound, which is reported as misuse rather than as a
        // database error.
        db.exec("SELECT :a", {{":b", std::int64_t{1}}});
        FAIL();
    } catch (const error& e) {
        EXPECT_EQ(e.code(), errc::misuse);
    }
}

TEST_P(storage, a_query_inside_a_row_callback_leaves_the_outer_cursor_alone) {
    connection db{fresh()};
    for (const char* id : {"a", "b", "c"})
        db.exec("INSERT INTO storage_test_item (id, n) VALUES (:id, 7)", {{":id", std::string{id}}});
    const char* same_group = "SELECT id FROM storage_test_item WHERE n = :n ORDER BY id";
    // The same SQL inside the callback, as a store calling itself would run it; then again after
    // the outer query, to see the statement went back to the cache in a usable state.
    std::vector<std::string> outer, inner;
    int guard = 0;  // a reset outer cursor would start over for ever
    // The inner query runs once per outer row, which gives 3 × 3 = 9 inner rows; the outer rows
    // are also updated while the outer cursor is still open.
    db.query(same_group, {{":n", std::int64_t{7}}}, [&](const row& r) {
        if (++guard > 10) throw std::runtime_error("the outer query started over");
        outer.push_back(r.text(0));
        std::size_t seen = 0;
        db.query(same_group, {{":n", std::int64_t{7}}}, [&](const row& nested) {
            ++seen;
            inner.push_back(nested.text(0));
        });
        EXPECT_EQ(seen, 3u);
        db.exec("UPDATE storage_test_item SET note = 'seen' WHERE id = :id", {{":id", r.text(0)}});
    });
    EXPECT_EQ(outer, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(inner.size(), 9u);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item WHERE note = 'seen'"), 3);
    std::size_t after = 0;
    db.query(same_group, {{":n", std::int64_t{7}}}, [&](const row&) { ++after; });
    EXPECT_EQ(after, 3u);
}

TEST_P(storage, a_failed_transaction_leaves_nothing_behind) {
    connection db{fresh()};
    try {
        // The second insert throws on the duplicate key before commit, so the transaction is
        // destroyed uncommitted and the first insert is undone too.
        connection::transaction tx{db};
        db.exec("INSERT INTO storage_test_item (id, n) VALUES ('x', 1)");
        db.exec("INSERT INTO storage_test_item (id, n) VALUES ('x', 2)");
        tx.commit();
    } catch (const error&) {
    }
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 0);
}

TEST_P(storage, migrations_run_once_and_in_version_order_across_reopen) {
    tamsa::test::temp_dir dir;
    // SQLite reopens the same file path; PostgreSQL reopens the same database URL.
    std::string location = GetParam() == "sqlite" ? dir.path + "/m.db" : fresh();
    {
        connection db{location};
        db.exec("INSERT INTO storage_test_item (id, n, note) VALUES ('a', 1, 'kept')");
        if (GetParam() == "sqlite") EXPECT_EQ(db.query_text("PRAGMA journal_mode"), "wal");
    }
    connection again{location};
    EXPECT_EQ(again.query_text("SELECT note FROM storage_test_item WHERE id = 'a'"), "kept");
    // Two rows, not four, show that reopening did not run the migrations again.
    EXPECT_EQ(again.query_int("SELECT count(*) FROM schema_migrations WHERE subsystem = 'storage_test'"), 2);
}

TEST_P(storage, times_in_milliseconds_fit_every_integer_column) {
    connection db{fresh()};
    const std::int64_t ms = 1'765'000'000'000;  // past 2^31: a 32-bit column would refuse it
    db.exec("INSERT INTO storage_test_item (id, n) VALUES ('t', :n)", {{":n", ms}});
    // Comparing against ms / 2 makes the database treat the bound value as an integer in the
    // comparison as well.
    EXPECT_EQ(db.query_int("SELECT n FROM storage_test_item WHERE n > :half", {{":half", ms / 2}}), ms);
}

// Each repeated name reuses its first number, and names are listed in the order they first appear.
// Quoted text, identifiers, :: casts and a colon with no name after it are left as they are.
TEST(storage_postgres, parameters_become_numbered_once_and_leave_casts_and_quotes_alone) {
    struct row {
        const char* sql;
        const char* want;
        std::vector<std::string> names;
    } rows[] = {
        {"SELECT :a, :b, :a", "SELECT $1, $2, $1", {":a", ":b"}},
        {"SELECT :n::bigint", "SELECT $1::bigint", {":n"}},
        {"SELECT ':not', \":col:x\" FROM t WHERE id = :id", "SELECT ':not', \":col:x\" FROM t WHERE id = $1", {":id"}},
        {"VALUES (:k, :f) ON CONFLICT(key) DO UPDATE SET f = :f", "VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET f = $2", {":k", ":f"}},
        {"SELECT 1:", "SELECT 1:", {}},
    };
    for (auto& r : rows) {
        auto t = postgres::translate_parameters(r.sql);
        EXPECT_EQ(t.sql, r.want) << r.sql;
        EXPECT_EQ(t.names, r.names) << r.sql;
    }
    // INTEGER is replaced only as a whole word, so INTEGERS stays. An autoincrementing integer
    // primary key becomes an identity column.
    EXPECT_EQ(postgres::translate_schema("a INTEGER NOT NULL, seq INTEGER PRIMARY KEY AUTOINCREMENT, b INTEGERS"),
              "a BIGINT NOT NULL, seq BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, b INTEGERS");
}

TEST(storage_postgres, instances_starting_together_migrate_once) {
    std::string url = tamsa::test::shared_postgres().new_database();
    std::vector<std::thread> starts;
    std::atomic<int> failed{0};
    // Four connections open at once on a new database; none may fail.
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            try {
                connection db{url};
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failed;
            }
        });
    for (auto& t : starts) t.join();
    EXPECT_EQ(failed, 0);
    connection db{url};
    // One schema_migrations row per registered migration shows that each was applied once despite
    // the race.
    EXPECT_EQ(db.query_int("SELECT count(*) FROM schema_migrations"),
              static_cast<std::int64_t>(registered_migrations().size()));
}

TEST(storage_postgres, a_restarted_server_fails_clearly_then_serves_again) {
    auto& server = tamsa::test::shared_postgres();
    connection db{server.new_database()};
    // Returns a default errc when the call does not throw.
    auto code_of = [&](auto&& call) {
        try {
            call();
            return errc{};
        } catch (const error& e) {
            return e.code();
        }
    };
    {
        // Lost inside a transaction: the commit must fail and nothing of it remain.
        connection::transaction tx{db};
        db.exec("INSERT INTO storage_test_item (id, n) VALUES ('lost', 1)");
        // The server stops while the transaction is open and holds an uncommitted row.
        server.stop();
        EXPECT_EQ(code_of([&] { tx.commit(); }), errc::unavailable);
        EXPECT_EQ(code_of([&] { db.exec("INSERT INTO storage_test_item (id, n) VALUES ('down', 1)"); }), errc::unavailable);
        server.start();
    }
    // The first statement after the restart reconnects (within the one-second retry pause).
    std::optional<std::int64_t> count;
    // Up to 30 tries, 100 ms apart, give about three seconds for the reconnect; every failure
    // meanwhile must be unavailable.
    for (int i = 0; i < 30 && !count; ++i) {
        try {
            count = db.query_int("SELECT count(*) FROM storage_test_item");
        } catch (const error& e) {
            EXPECT_EQ(e.code(), errc::unavailable) << e.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Zero rows: the lost row was never committed, and the down row was never written.
    EXPECT_EQ(count, 0);
    db.exec("INSERT INTO storage_test_item (id, n) VALUES ('back', 1)");
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 1);
}

TEST(storage_sqlite, a_file_that_is_not_a_database_is_refused_as_corrupt) {
    tamsa::test::temp_dir dir;
    std::string path = dir.path + "/bad.db";
    {
        FILE* f = fopen(path.c_str(), "wb");
        // 4096 bytes of 'x', which cannot carry a valid SQLite header.
        std::string junk(4096, 'x');
        fwrite(junk.data(), 1, junk.size(), f);
        fclose(f);
    }
    try {
        connection db{path};
        FAIL() << "opened a junk file";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), errc::corrupt);
    }
}
