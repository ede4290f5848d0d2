#include <gtest/gtest.h>

#include "storage/migrations.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa::storage;

TAMSA_MIGRATION(storage_test, 1, "CREATE TABLE storage_test_item (id TEXT PRIMARY KEY, n INTEGER);")
TAMSA_MIGRATION(storage_test, 2, "ALTER TABLE storage_test_item ADD COLUMN note TEXT;")

TEST(storage, named_parameters_round_trip_every_value_kind) {
    connection db{":memory:"};
    db.exec("INSERT INTO storage_test_item (id, n, note) VALUES (:id, :n, :note)",
            {{":id", std::string{"a'); DROP TABLE storage_test_item; --"}}, {":n", std::int64_t{42}}, {":note", nullptr}});
    EXPECT_EQ(db.query_int("SELECT n FROM storage_test_item WHERE id = :id",
                           {{":id", std::string{"a'); DROP TABLE storage_test_item; --"}}}),
              42);
    EXPECT_EQ(db.query_text("SELECT note FROM storage_test_item"), std::nullopt);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 1);
}

TEST(storage, failures_map_to_conditions_and_leave_statements_usable) {
    connection db{":memory:"};
    const char* insert = "INSERT INTO storage_test_item (id, n) VALUES (:id, :n)";
    db.exec(insert, {{":id", std::string{"k"}}, {":n", std::int64_t{1}}});
    try {
        db.exec(insert, {{":id", std::string{"k"}}, {":n", std::int64_t{2}}});
        FAIL() << "duplicate key accepted";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), errc::unique_constraint);
        EXPECT_EQ(e.error_code(), errc::unique_constraint);
    }
    // The cached statement was reset after the failure and works again.
    db.exec(insert, {{":id", std::string{"k2"}}, {":n", std::int64_t{2}}});
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 2);

    EXPECT_THROW(db.exec("SELECT * FROM no_such_table"), error);
    try {
        db.exec("SELECT :a", {{":b", std::int64_t{1}}});
        FAIL();
    } catch (const error& e) {
        EXPECT_EQ(e.code(), errc::misuse);
    }
}

TEST(storage, a_query_inside_a_row_callback_leaves_the_outer_cursor_alone) {
    connection db{":memory:"};
    for (const char* id : {"a", "b", "c"})
        db.exec("INSERT INTO storage_test_item (id, n) VALUES (:id, 7)", {{":id", std::string{id}}});
    const char* same_group = "SELECT id FROM storage_test_item WHERE n = :n ORDER BY id";
    // The same SQL inside the callback, as a store calling itself would run it; then again after
    // the outer query, to see the statement went back to the cache in a usable state.
    std::vector<std::string> outer, inner;
    int guard = 0;  // a reset outer cursor would start over for ever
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

TEST(storage, a_failed_transaction_leaves_nothing_behind) {
    connection db{":memory:"};
    try {
        connection::transaction tx{db};
        db.exec("INSERT INTO storage_test_item (id, n) VALUES ('x', 1)");
        db.exec("INSERT INTO storage_test_item (id, n) VALUES ('x', 2)");
        tx.commit();
    } catch (const error&) {
    }
    EXPECT_EQ(db.query_int("SELECT count(*) FROM storage_test_item"), 0);
}

TEST(storage, migrations_run_once_and_in_version_order_across_reopen) {
    tamsa::test::temp_dir dir;
    std::string path = dir.path + "/m.db";
    {
        connection db{path};
        db.exec("INSERT INTO storage_test_item (id, n, note) VALUES ('a', 1, 'kept')");
        EXPECT_EQ(db.query_text("PRAGMA journal_mode"), "wal");
    }
    connection again{path};
    EXPECT_EQ(again.query_text("SELECT note FROM storage_test_item WHERE id = 'a'"), "kept");
    EXPECT_EQ(again.query_int("SELECT count(*) FROM schema_migrations WHERE subsystem = 'storage_test'"), 2);
}

TEST(storage, a_file_that_is_not_a_database_is_refused_as_corrupt) {
    tamsa::test::temp_dir dir;
    std::string path = dir.path + "/bad.db";
    {
        FILE* f = fopen(path.c_str(), "wb");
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
