// The document routes in the real binary: the upload's body limit at the server, and
// TAMSA_FETCH_ALLOW taken from the environment.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "documents/fixtures.hpp"
#include "http/check_value.hpp"
#include "http/message.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/service_fixture.hpp"
#include "util/clock.hpp"

using namespace tamsa;
using nlohmann::json;

namespace {

// Issues a session token for uid straight into the running service's own SQLite file, so a test
// can act as a signed-in user without calling any login route.
std::string token_for(const test::running_service& svc, const std::string& uid) {
    storage::connection db{svc.data_dir() + "/tamsa.db"};
    return sessions::token_store{db, 3600'000}.issue(uid).token;
}

// Builds the two identity headers: X-Request-paramsx carries uid and token as JSON, and
// X-Request-Idx is request_idx over the canonical form of that same JSON, keyed with the dev
// client and page keys. The timestamp is not sent separately: the verifier is given only the value
// and the canonical text, so ts travels inside the value.
std::map<std::string, std::string> identity_headers(const std::string& uid, const std::string& token) {
    std::string identity = json{{"uid", uid}, {"token", token}}.dump();
    std::string ts = std::to_string(util::now_ms());
    return {{"X-Request-paramsx", identity},
            {"X-Request-Idx", http::check::request_idx(config::dev_client_key, config::dev_page_key, ts,
                                                       http::check::canon(json::parse(identity)))}};
}

// Wraps bytes as one multipart part named "file" and sets the matching Content-Type in headers as
// a side effect, so the caller must send that same map with the returned body.
std::string multipart(const std::string& name, const std::string& bytes, std::map<std::string, std::string>& headers) {
    headers["Content-Type"] = "multipart/form-data; boundary=b0undary";
    return "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n\r\n" + bytes +
           "\r\n--b0undary--\r\n";
}

}  // namespace

// The same padded document is sent twice: without identity headers the server refuses it with 413,
// and with a valid signed identity it is accepted and its text is extracted.
TEST(DocumentsService, upload_body_limit_is_large_only_for_a_signed_in_caller) {
    test::running_service svc;
    std::string token = token_for(svc, "alice");
    // One paragraph reading "inside" plus a 5,900,000-byte padding entry, which makes the body big
    // enough to be refused for a guest and still accepted for a signed-in caller.
    std::string big = tamsa::testing::make_docx("<w:p><w:r><w:t>inside</w:t></w:r></w:p>",
                                         {{"pad.bin", std::string(5'900'000, 'p'), true}});

    std::map<std::string, std::string> guest;
    std::string body = multipart("a.docx", big, guest);
    auto refused = svc.request("POST", "/uploadDoc", body, guest);
    EXPECT_EQ(refused.status, 413);

    auto headers = identity_headers("alice", token);
    body = multipart("a.docx", big, headers);
    auto ok = svc.request("POST", "/uploadDoc", body, headers);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["data"]["content"], "inside");
}

TEST(DocumentsService, fetch_allow_comes_from_the_environment_and_a_bad_entry_stops_the_start) {
    tamsa::testing::fake_site site{{{"/", tamsa::testing::fake_site::page("<title>Local</title><p>A loopback page.</p>")}}};
    test::running_service svc{{"TAMSA_FETCH_ALLOW=127.0.0.1/32"}};
    std::string token = token_for(svc, "alice");
    // A millisecond timestamp, a dot and a ten-character suffix; this is the shape
    // verify_token_pair accepts, while a shorter suffix is malformed.
    std::string num = std::to_string(util::now_ms()) + ".k2j3h4g5f6";
    // The token query value joins the token for num, num and the uid, with a two-byte separator
    // between each part; percent_encode below makes those bytes URL-safe.
    std::string triple = http::check::token_for(config::dev_client_key, num) + "\xCE\xBF" + num + "\xCE\xBF" + "alice";
    auto headers = identity_headers("alice", token);
    auto r = svc.request("GET", "/get_docs?url=" + http::percent_encode(site.url("/")) + "&uid=alice&token=" +
                                    http::percent_encode(triple), "", headers);
    ASSERT_EQ(r.status, 200) << r.body;
    // The fetched page's <title> comes back as the title field.
    EXPECT_EQ(r.json()["title"], "Local");

    test::temp_dir dir;
    // Starts the binary in a fresh directory with an invalid prefix length and waits for it to
    // exit. A nonzero status and the variable's name in the output show that this one entry
    // stopped the start.
    auto refused = test::run_until_exit({"TAMSA_FETCH_ALLOW=127.0.0.1/99"}, dir.path);
    EXPECT_NE(refused.exit_status, 0);
    EXPECT_NE(refused.output.find("TAMSA_FETCH_ALLOW"), std::string::npos) << refused.output;
}
