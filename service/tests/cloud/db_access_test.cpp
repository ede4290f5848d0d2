/*
 * Tests the /cloud/db endpoint, which takes a JSON body naming a collection and an action (get,
 * add, update or remove) and checks it against the caller's bearer token. Each test runs once per
 * backend in test::database_backends, on a fresh database holding two users whose profile and
 * settings documents are created in SetUp. The fixture's db helper posts a body, checks the status
 * and parses the reply, and snapshot prints every stored row so a test can show that refused
 * requests wrote nothing. The cases cover an owner's full lifecycle, the documents made at
 * registration, foreign and guest access, malformed input and the document size limit.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/document_store.hpp"
#include "support/postgres_server.hpp"
#include "support/service_fixture.hpp"

using namespace tamsa;
using nlohmann::json;

namespace {

// On SQLite and on PostgreSQL.
struct two_users : ::testing::TestWithParam<std::string> {
    // Built from an empty settings initializer and a fresh database for the backend named by the
    // test parameter; members initialize in declaration order, so app exists before the two tokens
    // below are issued from it.
    test::test_app app{{}, test::fresh_database(GetParam())};
    // Bearer tokens for the two users; each request picks which one it sends.
    std::string alice = app.token_for("uid-alice");
    std::string bob = app.token_for("uid-bob");

    // Creates each user's profile and settings documents before any test body runs; only alice's
    // profile gets an email.
    void SetUp() override {
        cloud::create_user_documents(app.db, "uid-alice", {{"name", "Alice"}, {"email", "a@example.test"}});
        cloud::create_user_documents(app.db, "uid-bob", {{"name", "Bob"}});
    }

    // A wrong status is reported with the request and the raw reply but does not stop the test;
    // the reply is parsed either way, so error replies must be JSON too.
    json db(const json& body, const std::string& token, int expect_status = 200) {
        auto res = app.post_json("/cloud/db", body, token);
        EXPECT_EQ(res.status, expect_status) << body.dump() << " -> " << res.body;
        return json::parse(res.body);
    }
    // Adds a single document and returns result.id; a batch add answers with ids instead, so this
    // helper fits single documents only.
    std::string add_record(const std::string& token, json doc) {
        return db({{"collection", "User-Record"}, {"action", "add"}, {"data", doc}}, token)["result"]["id"];
    }
    // Total rows in cloud_document across all collections.
    std::size_t rows() { return *app.db.query_int("SELECT count(*) FROM cloud_document"); }
    std::string snapshot() {
        std::string s;
        // Ordering by seq keeps the text stable, so two snapshots match only if no row was added,
        // removed or changed in any of the four columns.
        app.db.query("SELECT collection, id, uid, json FROM cloud_document ORDER BY seq", {}, [&](const storage::row& r) {
            s += r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(3) + "\n";
        });
        return s;
    }
};

}  // namespace

// Instantiates every TEST_P in this file once per backend name.
INSTANTIATE_TEST_SUITE_P(backends, two_users, ::testing::ValuesIn(test::database_backends));

TEST_P(two_users, a_user_adds_reads_updates_and_removes_their_own_conversations) {
    // The client-supplied _id is ignored: the server assigns its own id, which the next two checks
    // require to be 24 lowercase hex characters.
    auto id = add_record(alice, {{"name", "新建会话"}, {"record", json::array()}, {"count", 0}, {"_id", "ignored"}});
    EXPECT_EQ(id.size(), 24u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

    // A get by doc returns a one-element data array whose uid comes from alice's token, since the
    // added body carried none.
    auto got = db({{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, alice);
    ASSERT_EQ(got["result"]["data"].size(), 1u);
    EXPECT_EQ(got["result"]["data"][0]["_id"], id);
    EXPECT_EQ(got["result"]["data"][0]["uid"], "uid-alice") << "uid filled from the token";

    // An update by doc merges the listed fields into the stored document; updated counts the
    // documents changed, 1 here.
    auto upd = db({{"collection", "User-Record"}, {"action", "update"}, {"doc", id},
                   {"data", {{"name", "改名"}, {"record", {{{"user", "q"}, {"ai", "a"}}}}, {"count", 1}}}},
                  alice);
    EXPECT_EQ(upd["result"]["updated"], 1);

    auto second = add_record(alice, {{"name", "两个"}, {"model", "m"}});
    // A where on the caller's own uid combined with a field projection: each reply keeps _id plus
    // name and count, so record and uid are dropped, and the two documents come back in the order
    // they were added.
    auto list = db({{"collection", "User-Record"}, {"action", "get"}, {"where", {{"uid", "uid-alice"}}},
                    {"field", {{"name", true}, {"count", true}}}},
                   alice)["result"]["data"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], json({{"_id", id}, {"name", "改名"}, {"count", 1}})) << "projection keeps _id and listed fields";
    EXPECT_EQ(list[1]["_id"], second) << "documents come back in the order they were added";

    // An array in data adds each element as its own document, and ids holds one id per element.
    auto batch = db({{"collection", "User-Record"}, {"action", "add"}, {"data", {{{"name", "a"}}, {{"name", "b"}}}}},
                    alice)["result"];
    EXPECT_EQ(batch["ids"].size(), 2u);

    // Removing by doc deletes one; the where remove then deletes the other three (second and the
    // two batch documents), so a get with no filter ends empty.
    EXPECT_EQ(db({{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, alice)["result"]["deleted"], 1);
    EXPECT_EQ(db({{"collection", "User-Record"}, {"action", "remove"}, {"where", {{"uid", "uid-alice"}}}},
                 alice)["result"]["deleted"],
              3);
    EXPECT_TRUE(db({{"collection", "User-Record"}, {"action", "get"}}, alice)["result"]["data"].empty());
}

TEST_P(two_users, profile_and_settings_documents_exist_from_registration) {
    // User-Info documents are keyed by the uid itself; this one carries the name passed in SetUp
    // and a register_date added when it was created.
    auto info = db({{"collection", "User-Info"}, {"action", "get"}, {"doc", "uid-alice"}}, alice)["result"]["data"];
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["name"], "Alice");
    EXPECT_TRUE(info[0].contains("register_date"));

    json config = {{"model", "vx_hub"}, {"temperature", 1}, {"context", true}, {"lenovo", true}};
    // The update reply is not checked; the get that follows shows Config was stored exactly as
    // sent.
    db({{"collection", "User-APP"}, {"action", "update"}, {"doc", "uid-alice"}, {"data", {{"Config", config}}}}, alice);
    auto apps = db({{"collection", "User-APP"}, {"action", "get"}, {"doc", "uid-alice"}}, alice)["result"]["data"];
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0]["Config"], config);

    // Creating the documents again (a second sign-in path) keeps what is there.
    cloud::create_user_documents(app.db, "uid-alice", {{"name", "Other"}});
    // The second create_user_documents call left the stored name as Alice rather than taking
    // Other.
    EXPECT_EQ(db({{"collection", "User-Info"}, {"action", "get"}, {"doc", "uid-alice"}}, alice)["result"]["data"][0]["name"],
              "Alice");
}

// Each row below is one request that must be refused or read as empty; the snapshot comparison at
// the end shows none of them wrote anything.
TEST_P(two_users, another_user_or_a_guest_can_neither_see_nor_change_anything) {
    auto id = add_record(alice, {{"name", "secret"}, {"count", 1}});
    // Built with -1 as its second argument, this store issues a token that app.tokens already
    // rejects, as the assert checks before the token is used.
    std::string expired = sessions::token_store{app.db, -1}.issue("uid-alice").token;
    ASSERT_EQ(app.tokens.uid_for_token(expired), std::nullopt);
    const std::string before = snapshot();

    // status 200 means the read succeeds but shows nothing, 401 no valid session, 403 a forbidden
    // request, 404 a target the caller does not own.
    struct row {
        const char* what;
        json body;
        std::string token;
        int status;  // 200: an empty read
    };
    // An empty token string stands for a caller with no session.
    const std::string guest;
    // Reading a foreign document by id gives an empty result while a where on a foreign uid gets
    // 403; updating or removing a foreign document gets 404, as if it were absent. Adds that name
    // another uid, even in one element of a batch, are refused, as is moving an own document to
    // another uid. Profiles cannot be written, added or removed, settings cannot be added or
    // removed, Record_Plus cannot be added to, and a bare uid sent as a token gets 401.
    const row rows[] = {
        {"read by id", {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, bob, 200},
        {"list by foreign uid", {{"collection", "User-Record"}, {"action", "get"}, {"where", {{"uid", "uid-alice"}}}}, bob, 403},
        {"foreign profile", {{"collection", "User-Info"}, {"action", "get"}, {"doc", "uid-alice"}}, bob, 200},
        {"foreign settings", {{"collection", "User-APP"}, {"action", "get"}, {"doc", "uid-alice"}}, bob, 200},
        {"update foreign", {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"name", "x"}}}}, bob, 404},
        {"update foreign settings", {{"collection", "User-APP"}, {"action", "update"}, {"doc", "uid-alice"}, {"data", {{"Config", 1}}}}, bob, 404},
        {"remove foreign", {{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, bob, 404},
        {"remove foreign uid", {{"collection", "User-Record"}, {"action", "remove"}, {"where", {{"uid", "uid-alice"}}}}, bob, 403},
        {"forge uid on add", {{"collection", "User-Record"}, {"action", "add"}, {"data", {{"uid", "uid-alice"}}}}, bob, 403},
        {"forge uid in batch", {{"collection", "User-Record"}, {"action", "add"}, {"data", {{{"a", 1}}, {{"uid", "uid-alice"}}}}}, bob, 403},
        {"move own doc to another uid", {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"uid", "uid-bob"}}}}, alice, 403},
        {"write own profile", {{"collection", "User-Info"}, {"action", "update"}, {"doc", "uid-alice"}, {"data", {{"name", "x"}}}}, alice, 403},
        {"add profile", {{"collection", "User-Info"}, {"action", "add"}, {"data", {{"name", "x"}}}}, alice, 403},
        {"remove profile", {{"collection", "User-Info"}, {"action", "remove"}, {"doc", "uid-alice"}}, alice, 403},
        {"write document store", {{"collection", "Record_Plus"}, {"action", "add"}, {"data", {{"content", "x"}}}}, alice, 403},
        {"add second settings", {{"collection", "User-APP"}, {"action", "add"}, {"data", {{"Config", 1}}}}, alice, 403},
        {"remove settings", {{"collection", "User-APP"}, {"action", "remove"}, {"doc", "uid-alice"}}, alice, 403},
        {"guest read", {{"collection", "User-Record"}, {"action", "get"}, {"doc", id}}, guest, 200},
        {"guest profile", {{"collection", "User-Info"}, {"action", "get"}, {"doc", "uid-alice"}}, guest, 200},
        {"expired profile", {{"collection", "User-Info"}, {"action", "get"}, {"doc", "uid-alice"}}, expired, 200},
        {"guest add", {{"collection", "User-Record"}, {"action", "add"}, {"data", {{"a", 1}}}}, guest, 401},
        {"guest update", {{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"a", 1}}}}, guest, 401},
        {"expired remove", {{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, expired, 401},
        {"forged token", {{"collection", "User-Record"}, {"action", "remove"}, {"doc", id}}, "uid-alice", 401},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto reply = db(r.body, r.token, r.status);
        // Refusals must carry errCode and errMsg as strings.
        if (r.status == 200) EXPECT_TRUE(reply["result"]["data"].empty()) << reply.dump();
        else EXPECT_TRUE(reply["errCode"].is_string() && reply["errMsg"].is_string());
    }
    // Every row above ran against the same stored state captured in before.
    EXPECT_EQ(snapshot(), before) << "nothing changed";
}

TEST_P(two_users, malformed_requests_get_clear_errors_and_change_nothing) {
    add_record(alice, {{"name", "keep"}});
    const std::string before = snapshot();
    struct row {
        const char* body;
        int status;
        const char* code;
    };
    // Bodies are sent as raw text: empty input, broken JSON, a non-object, missing or mistyped
    // keys and a data value containing a byte that is not valid UTF-8 get invalid-param;
    // collection and action names match case-sensitively and a database table name is not a
    // collection; update or remove of an id that does not exist gets 404 not-found.
    const row rows[] = {
        {"", 400, "invalid-param"},
        {"{", 400, "invalid-param"},
        {"[]", 400, "invalid-param"},
        {"\"get\"", 400, "invalid-param"},
        {R"({"action":"get"})", 400, "invalid-param"},
        {R"({"collection":"User-Record"})", 400, "invalid-param"},
        {R"({"collection":5,"action":"get"})", 400, "invalid-param"},
        {R"({"collection":"user-record","action":"get"})", 400, "invalid-collection"},
        {R"({"collection":"sqlite_master","action":"get"})", 400, "invalid-collection"},
        {R"({"collection":"User-Record","action":"count"})", 400, "invalid-action"},
        {R"({"collection":"User-Record","action":"GET"})", 400, "invalid-action"},
        {R"({"collection":"User-Record","action":"get","doc":7})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"get","where":"uid"})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"get","field":[1]})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"add"})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"add","data":"text"})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"add","data":[]})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"add","data":[1]})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"update","data":{"a":1}})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"update","doc":"0123456789abcdef01234567","data":[1]})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"update","doc":"0123456789abcdef01234567","data":{"a":1}})", 404, "not-found"},
        {R"({"collection":"User-Record","action":"remove"})", 400, "invalid-param"},
        {R"({"collection":"User-Record","action":"remove","doc":"nope"})", 404, "not-found"},
        {R"({"collection":"User-Record","action":"add","data":{"bad":"\xff"}})", 400, "invalid-param"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.body);
        // app.call is used directly so the body can be arbitrary text that the db helper, which
        // serializes JSON, could not send.
        auto res = app.call(http::request::make("POST", "/cloud/db", r.body,
                                                {{"Authorization", "Bearer " + alice}, {"Host", "127.0.0.1"}}));
        EXPECT_EQ(res.status, r.status) << res.body;
        // Each error reply is JSON whose errCode names the kind of failure.
        EXPECT_EQ(json::parse(res.body)["errCode"], r.code) << res.body;
    }
    // Nesting beyond the limit is refused before anything recurses over it.
    std::string deep = R"({"collection":"User-Record","action":"add","data":{"x":)" + std::string(5000, '[') +
                       std::string(5000, ']') + "}}";
    // data holds 5000 nested arrays; only the status is checked here.
    EXPECT_EQ(app.call(http::request::make("POST", "/cloud/db", deep, {{"Authorization", "Bearer " + alice}})).status, 400);
    // Neither the table rows nor the deeply nested request changed the stored documents.
    EXPECT_EQ(snapshot(), before);
}

TEST_P(two_users, documents_over_the_size_limit_are_refused_whole) {
    // Lowering the limit on the live settings takes effect for the requests that follow, without
    // rebuilding the app.
    app.settings.max_document_bytes = 1000;
    auto id = add_record(alice, {{"name", "small"}});
    const std::string before = snapshot();
    std::string big(2000, 'x');
    // A 2000-byte name alone exceeds the 1000-byte limit, giving 413.
    auto r1 = db({{"collection", "User-Record"}, {"action", "add"}, {"data", {{"name", big}}}}, alice, 413);
    // A batch gets 413 even though only its second document is too big.
    auto r2 = db({{"collection", "User-Record"}, {"action", "add"}, {"data", {{{"n", 1}}, {{"name", big}}}}}, alice, 413);
    // Two updates that are each small but together grow the document past the limit.
    db({{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"a", std::string(600, 'a')}}}}, alice);
    // The first update adds about 600 bytes to a small document and stays under 1000.
    const std::string after_first = snapshot();
    // The second adds another 600, so the merged document would pass 1000 and is refused with 413
    // even though this update body alone is small; the stored state must stay as it was after the
    // first update.
    db({{"collection", "User-Record"}, {"action", "update"}, {"doc", id}, {"data", {{"b", std::string(600, 'b')}}}}, alice, 413);
    EXPECT_EQ(snapshot(), after_first);
    // Confirms the first update did change the store, so the equality above proves something.
    EXPECT_NE(before, after_first);
}
