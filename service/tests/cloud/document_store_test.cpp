#include <gtest/gtest.h>

#include <thread>

#include "cloud/document_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;

class document_store_on : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(backends, document_store_on, ::testing::ValuesIn(test::database_backends));

// Two processes (two connections here) updating different fields of one document at once: each
// update reads the document and writes it back whole, so without a lock one would undo the other.
TEST_P(document_store_on, concurrent_merges_of_different_fields_all_survive) {
    test::temp_dir dir;
    const std::string location = GetParam() == "sqlite" ? dir.path + "/shared.db" : test::fresh_database("postgres");
    storage::connection first{location}, second{location};
    cloud::document_store a{first}, b{second};
    const std::string id = a.add("User-Record", "u1", {{"name", "会话"}});
    constexpr int rounds = 60;
    auto writer = [&](cloud::document_store& docs, const char* prefix) {
        for (int i = 0; i < rounds; ++i)
            ASSERT_EQ(docs.merge("User-Record", id, {{prefix + std::to_string(i), i}}, "u1", 1 << 20),
                      cloud::merge_outcome::merged);
    };
    std::thread t1{writer, std::ref(a), "a"}, t2{writer, std::ref(b), "b"};
    t1.join();
    t2.join();
    auto doc = a.get("User-Record", id);
    ASSERT_TRUE(doc);
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(doc->value("a" + std::to_string(i), -1), i);
        EXPECT_EQ(doc->value("b" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(doc->value("name", ""), "会话");
    EXPECT_EQ(doc->value("uid", ""), "u1");
}
