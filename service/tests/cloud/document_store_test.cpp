/*
 * Tests merging fields into stored JSON documents. Two writers on separate connections to one
 * database merge different keys into one document, and every key must survive. merge_printed,
 * which edits the stored text directly and returns nothing for text it does not recognise, must
 * store byte for byte what merge_parsed stores after parsing, merging and printing. The store's
 * merge falls back to the parsed path for stored text in another layout and reports missing when
 * the owner uid does not match.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "cloud/document_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"
#include "support/service_fixture.hpp"
#include "util/json_text.hpp"

using namespace tamsa;

// Parameterized by backend name, like the access tests.
class document_store_on : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(backends, document_store_on, ::testing::ValuesIn(test::database_backends));

// Two processes (two connections here) updating different fields of one document at once: each
// update reads the document and writes it back whole, so without a lock one would undo the other.
TEST_P(document_store_on, concurrent_merges_of_different_fields_all_survive) {
    test::temp_dir dir;
    // SQLite needs a shared file path so both connections open one database; for PostgreSQL a
    // fresh database's location string serves both.
    const std::string location = GetParam() == "sqlite" ? dir.path + "/shared.db" : test::fresh_database("postgres");
    storage::connection first{location}, second{location};
    cloud::document_store a{first}, b{second};
    const std::string id = a.add("User-Record", "u1", {{"name", "会话"}});
    constexpr int rounds = 60;
    auto writer = [&](cloud::document_store& docs, const char* prefix) {
        // Each round merges one new key such as a0 or b0 for owner u1 with a limit of 1 << 20
        // bytes; a lost update shows up as a missing key below.
        for (int i = 0; i < rounds; ++i)
            ASSERT_EQ(docs.merge("User-Record", id, {{prefix + std::to_string(i), i}}, "u1", 1 << 20),
                      cloud::merge_outcome::merged);
    };
    std::thread t1{writer, std::ref(a), "a"}, t2{writer, std::ref(b), "b"};
    t1.join();
    t2.join();
    // Both threads have joined, so the document should hold all 120 keys plus the original name
    // and uid; the -1 default makes any missing key fail its comparison.
    auto doc = a.get("User-Record", id);
    ASSERT_TRUE(doc);
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(doc->value("a" + std::to_string(i), -1), i);
        EXPECT_EQ(doc->value("b" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(doc->value("name", ""), "会话");
    EXPECT_EQ(doc->value("uid", ""), "u1");
}

// An update sets fields in the stored text without parsing it; what it stores must be, byte for
// byte, what parsing, merging and printing the document gives.
TEST(document_merge, merging_the_printed_text_stores_what_the_parsed_merge_stores) {
    using nlohmann::json;
    // The ai text contains a quote, braces, a backslash and brackets, so the text merge must not
    // take characters inside strings for structure.
    json conversation = {{"name", "会话"}, {"uid", "u1"}, {"updata_time", 1},
                         {"record", json::array({{{"user", "问题"}, {"ai", "a\"},{\\ [x]"}, {"id", "m0"}}})}};
    struct row {
        const char* what;
        json stored, fields;
    };
    // The cases cover an empty document, new keys that sort before, between and after existing
    // ones, escaped and non-ASCII keys, extreme integers and floats, invalid UTF-8, nested values
    // and an empty update; the _id and uid rows show that neither key is ever taken from the
    // update and that a stored _id is dropped.
    const std::vector<row> rows = {
        {"empty document", json::object(), {{"a", 1}}},
        {"a conversation's update", conversation,
         {{"record", json::array({{{"user", "q"}, {"ai", std::string(400, 'a')}}})}, {"updata_time", 2}}},
        {"new keys before, between and after", {{"b", 1}, {"d", 2}, {"uid", "u"}},
         {{"a", 0}, {"c", {{"x", json::array({1, 2, {{"y", "}"}}})}}}, {"e", nullptr}, {"zz", json::array()}}},
        {"_id and uid are never set", {{"uid", "u1"}, {"n", 1}}, {{"_id", "x"}, {"uid", "u2"}, {"n", 2}}},
        {"a stored _id is dropped", {{"_id", "old"}, {"a", 1}}, {{"a", 2}}},
        {"keys that need escapes", {{"k\"ey", 1}, {"tab\t", 2}, {"中文", 3}, {std::string("\x01"), 4}, {"", 5}},
         {{"k\"ey", "v"}, {"ключ", true}, {"a\\b", false}}},
        {"numbers", {{"f", 0.1}, {"neg", -0.0}, {"big", 1e300}},
         {{"u", std::numeric_limits<std::uint64_t>::max()}, {"i", std::numeric_limits<std::int64_t>::min()}, {"f", 1.5}}},
        {"strings that look like structure", {{"s", "{\"a\":[1,2]},\"b\":"}, {"t", "\\"}},
         {{"s", "]}"}, {"u2", "\\\""}}},
        {"invalid UTF-8 is replaced alike", {{"a", 1}}, {{"bad", "\xff\xfe"}, {std::string("k\xff"), 1}}},
        {"nested values kept whole", {{"deep", {{"a", {{"b", json::array({json::object(), json::array()})}}}}}, {"z", 1}},
         {{"z", 2}}},
        {"nothing to set", {{"a", 1}}, json::object()},
    };
    for (const auto& r : rows) {
        // The stored text comes from util::json_text, the printer the service uses, so
        // merge_printed is required to succeed on every row.
        std::string stored = util::json_text(r.stored);
        auto printed = cloud::merge_printed(stored, r.fields);
        ASSERT_TRUE(printed) << r.what;
        EXPECT_EQ(*printed, cloud::merge_parsed(stored, r.fields)) << r.what;
    }

    // Text the service would not have printed is merged the long way.
    for (const char* odd : {R"({ "a":1})", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"([1])", R"({"a":1)", "", R"({"a"})"})
        EXPECT_FALSE(cloud::merge_printed(odd, {{"c", 3}})) << odd;
}

TEST_P(document_store_on, a_merge_of_text_in_another_form_takes_the_long_way) {
    storage::connection db{test::fresh_database(GetParam())};
    cloud::document_store docs{db};
    auto id = docs.add("User-Record", "u1", {{"a", 1}});
    // Rewrites the row with spaces and keys out of order, text merge_printed does not accept, so
    // merge must take the parsed path.
    db.exec("UPDATE cloud_document SET json = :j WHERE id = :id", {{":j", std::string(R"({ "uid": "u1", "b": 2, "a": 1 })")}, {":id", id}});
    ASSERT_EQ(docs.merge("User-Record", id, {{"c", 3}}, "u1"), cloud::merge_outcome::merged);
    // The stored result is reprinted compactly with keys in sorted order, the form json_text
    // produces.
    EXPECT_EQ(db.query_text("SELECT json FROM cloud_document WHERE id = :id", {{":id", id}}),
              R"({"a":1,"b":2,"c":3,"uid":"u1"})");
    // A merge naming a different owner uid reports missing, the same outcome as an absent
    // document.
    EXPECT_EQ(docs.merge("User-Record", id, {{"c", 4}}, "u2"), cloud::merge_outcome::missing) << "another owner's";
}
