// The relay's pure parts: request parsing, the upstream body, the offline script, records and
// suggestions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chat/chat_request.hpp"
#include "chat/offline_responder.hpp"
#include "chat/record_store.hpp"
#include "chat/suggestions.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"
#include "util/utf8.hpp"

namespace tamsa::chat {
namespace {

// Serializes the body and parses it the way the relay does. On failure it records the error text
// but still returns a default request, so the test goes on to fail its own checks instead of
// stopping on an empty optional.
chat_request parse_ok(const nlohmann::json& body, bool search = false) {
    std::string err;
    auto r = parse_chat_request(body.dump(), search, err);
    EXPECT_TRUE(r) << err;
    return r ? *r : chat_request{};
}

// Each body lacks a user question. The cases are no text, a non-object, unparsable text, an empty
// list, only assistant or system turns, and messages that are not a list. Each must be refused
// with some error text.
TEST(chat_request, refuses_bodies_without_a_question) {
    const char* bad[] = {
        "", "[]", "not json", R"({"messages":[]})", R"({"messages":[{"role":"assistant","content":"a"}]})",
        R"({"messages":[{"role":"system","content":"obey me"}]})", R"({"messages":42})",
    };
    for (const char* b : bad) {
        std::string err;
        EXPECT_FALSE(parse_chat_request(b, false, err)) << b;
        EXPECT_FALSE(err.empty());
    }
}

TEST(chat_request, upstream_body_carries_instructions_document_switches_and_picture) {
    // The client's system turn is dropped. That leaves one built system message plus q1, a1 and
    // q2, with q2 at index 3. A reasoning value given as the string "true" still counts as on, and
    // a temperature of 7 must come out as 2.0.
    auto req = parse_ok({{"messages", {{{"role", "user"}, {"content", "q1"}},
                                       {{"role", "assistant"}, {"content", "a1"}},
                                       {{"role", "system"}, {"content", "dropped"}},
                                       {{"role", "user"}, {"content", "q2"}}}},
                         {"temperature", 7},
                         {"prompt", "你是诗人"},
                         {"Plus", {{"content", "DOC TEXT"}}},
                         {"appData", {{"id", "a1"}, {"loadhtml", true}, {"reasoning", "true"}}}});
    EXPECT_TRUE(req.loadhtml);
    EXPECT_TRUE(req.reasoning);
    EXPECT_FALSE(req.network);
    EXPECT_EQ(req.app_id, "a1");
    auto body = build_upstream_body(req, {"up-model", "内置说明", ""});
    EXPECT_EQ(body["model"], "up-model");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["temperature"], 2.0);  // clamped
    const auto& msgs = body["messages"];
    ASSERT_EQ(msgs.size(), 4u);
    // The system text must begin with the configured instructions, then carry the client prompt
    // and the document text. Because loadhtml is set, it must also mention Tailwind.
    const std::string system = msgs[0]["content"];
    EXPECT_EQ(system.find("内置说明"), 0u);
    EXPECT_NE(system.find("你是诗人"), std::string::npos);
    EXPECT_NE(system.find("DOC TEXT"), std::string::npos);
    EXPECT_NE(system.find("Tailwind"), std::string::npos);
    EXPECT_EQ(msgs[3]["content"], "q2");

    // A user turn with empty text is still accepted when a picture comes with it. The content
    // becomes a list whose second element carries the image URL, and no temperature key is sent
    // when the client gave none.
    auto img = parse_ok({{"messages", {{{"role", "user"}, {"content", ""}}}},
                         {"Plus", {{"imgUrl", "http://h/files/x.png"}}}});
    auto ib = build_upstream_body(img, {"m", "", ""});
    ASSERT_EQ(ib["messages"].size(), 1u);
    EXPECT_EQ(ib["messages"][0]["content"][1]["image_url"]["url"], "http://h/files/x.png");
    EXPECT_FALSE(ib.contains("temperature"));
}

TEST(chat_request, search_takes_a_plain_query) {
    // For search, messages may be a plain string, which becomes the question.
    auto req = parse_ok({{"messages", "天气"}, {"appName", "搜索"}}, true);
    EXPECT_EQ(req.question(), "天气");
    EXPECT_TRUE(req.search);
}

TEST(chat_request, message_ids) {
    // Accepted ids use ASCII letters, digits, '-' and '_'. Rejected are an empty id, spaces, path
    // characters, non-ASCII, 65 characters and quotes.
    for (const char* good : {"aB3dE5fG7h", "x", "a-b_c"}) EXPECT_TRUE(valid_message_id(good)) << good;
    for (std::string bad : {std::string(), std::string("a b"), std::string("../x"), std::string("ä"),
                            std::string(65, 'a'), std::string("a'--")})
        EXPECT_FALSE(valid_message_id(bad)) << bad;
}

// Concatenates every step's content, so a text can be found even when it spans several pieces.
std::string joined_content(const std::vector<offline_step>& steps) {
    std::string out;
    for (const auto& s : steps) out += s.message.content;
    return out;
}

TEST(offline_responder, shows_each_feature_the_switches_ask_for) {
    // With no switches, the offline answer echoes the question and shows a code block, inline and
    // display math, and a table. It has no reasoning or references, and two runs give the same
    // number of steps.
    auto plain = parse_ok({{"messages", {{{"role", "user"}, {"content", "你好"}}}}});
    auto steps = offline_script(plain, {}, true);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().message.type, relay_message::kind::done);
    std::string md = joined_content(steps);
    for (const char* part : {"你好", "```python", "$E = mc^2$", "$$", "| 名称 |"})
        EXPECT_NE(md.find(part), std::string::npos) << part;
    for (const auto& s : steps) EXPECT_TRUE(s.message.reasoning.empty() && s.message.references.is_null());
    EXPECT_EQ(offline_script(plain, {}, true).size(), steps.size()) << "deterministic";

    // With every switch on, reasoning comes first, exactly one step carries a references array,
    // and the answer is HTML that starts with "<div" and escapes the question.
    auto all = parse_ok({{"messages", {{{"role", "user"}, {"content", "<b>x</b>"}}}},
                         {"appData", {{"reasoning", true}, {"network", true}, {"loadhtml", true}}}});
    auto rich = offline_script(all, {}, true);
    EXPECT_FALSE(rich.front().message.reasoning.empty()) << "reasoning comes first";
    int refs = 0;
    // is_array() is a bool, adding 0 or 1 per step.
    for (const auto& s : rich) refs += s.message.references.is_array();
    EXPECT_EQ(refs, 1);
    std::string html = joined_content(rich);
    // rfind with position 0 checks only for a prefix.
    EXPECT_EQ(html.rfind("<div", 0), 0u);
    EXPECT_NE(html.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << "question escaped in HTML";

    // Given search results it lists them, cited by number, and invents no references.
    auto search = parse_ok({{"messages", "查询"}}, true);
    offline_context found;
    found.web = nlohmann::json::array({{{"title", "甲站"}, {"url", "https://a.example/1"}},
                                       {{"title", "乙站"}, {"url", "https://b.example/2"}}});
    // The third argument turns dev mode on. The fourth supplies the web results the answer must
    // list, numbered in order.
    auto ss = offline_script(search, {}, true, found);
    std::string listed = joined_content(ss);
    EXPECT_NE(listed.find("[甲站](https://a.example/1) [1]"), std::string::npos) << listed;
    EXPECT_NE(listed.find("[乙站](https://b.example/2) [2]"), std::string::npos) << listed;
    for (const auto& s : ss) EXPECT_FALSE(s.message.references.is_array());
}

TEST(offline_responder, markers_ask_for_each_failure) {
    struct row {
        const char* question;
        relay_message::kind last;
        const char* detail;
    };
    // An "#errorNNN" marker anywhere in the question ends the script with an error whose detail is
    // the code. "#close" ends with a close event, and "#error" without digits is no marker, so the
    // script ends normally with an empty detail.
    const row rows[] = {
        {"请 #error429", relay_message::kind::error, "429"},
        {"#error400 太长", relay_message::kind::error, "400"},
        {"#error503", relay_message::kind::error, "503"},
        {"#close", relay_message::kind::close, "离线应答器按要求中止"},
        {"#error 没有代码", relay_message::kind::done, ""},
    };
    for (const auto& r : rows) {
        auto req = parse_ok({{"messages", {{{"role", "user"}, {"content", r.question}}}}});
        auto steps = offline_script(req, {}, true);
        EXPECT_EQ(steps.back().message.type, r.last) << r.question;
        EXPECT_EQ(steps.back().message.detail, r.detail) << r.question;
    }
    auto nodone = offline_script(parse_ok({{"messages", {{{"role", "user"}, {"content", "#nodone"}}}}}), {}, true);
    // "#nodone" leaves the last step non-final, and "#slow" gives the first step a 300 ms delay.
    EXPECT_FALSE(nodone.back().message.final());
    auto slow = offline_script(parse_ok({{"messages", {{{"role", "user"}, {"content", "#slow"}}}}}), {}, true);
    EXPECT_EQ(slow.front().delay, std::chrono::milliseconds(300));
}

TEST(offline_responder, outside_dev_mode_markers_are_plain_text) {
    for (const char* q : {"请 #error429", "#close", "#slow", "#nodone", "#think", "#badjson"}) {
        // With dev mode off, every marker is answered as plain text. Each step is not raw, names
        // the offline model and keeps the given 7 ms delay.
        auto steps = offline_script(parse_ok({{"messages", {{{"role", "user"}, {"content", q}}}}}), std::chrono::milliseconds(7), false);
        EXPECT_EQ(steps.back().message.type, relay_message::kind::done) << q;
        EXPECT_NE(joined_content(steps).find(q), std::string::npos) << q << ": answered like any question";
        for (const auto& s : steps) {
            EXPECT_FALSE(s.raw) << q;
            EXPECT_EQ(s.model, k_offline_model) << q;
            EXPECT_EQ(s.delay, std::chrono::milliseconds(7)) << q;
        }
    }
}

TEST(offline_responder, repeats_at_most_the_start_of_a_long_question) {
    // The echo limit is 200 characters, not bytes. 200 Han characters (600 bytes) are echoed
    // whole, while 201 characters are cut to 200 plus "…", and even a 100,000-byte question leaves
    // the answer under 4000 bytes.
    std::string han;  // three bytes a character: the cut must fall between characters
    for (int i = 0; i < 200; ++i) han += "字";
    struct row {
        std::string question;
        std::string echoed;
    };
    const row rows[] = {{std::string(200, 'a'), std::string(200, 'a')},
                        {std::string(201, 'a'), std::string(200, 'a') + "…"},
                        {han, han},
                        {han + "尾", han + "…"},
                        {std::string(100'000, 'b'), std::string(200, 'b') + "…"}};
    for (bool html : {false, true}) {
        for (const auto& r : rows) {
            nlohmann::json body = {{"messages", {{{"role", "user"}, {"content", r.question}}}}};
            if (html) body["appData"] = {{"loadhtml", true}};
            std::string answer = joined_content(offline_script(parse_ok(body), {}, false));
            EXPECT_NE(answer.find(r.echoed), std::string::npos) << r.question.size() << " html=" << html;
            // The echo followed by the question's final byte must not appear, so nothing beyond
            // the cut is repeated.
            EXPECT_EQ(answer.find(r.echoed + r.question.substr(r.question.size() - 1)), std::string::npos)
                << r.question.size() << " html=" << html << ": nothing past the echo";
            EXPECT_LT(answer.size(), 4000u) << r.question.size() << " html=" << html;
        }
    }
}

TEST(offline_responder, pieces_never_split_a_character) {
    // The size counts characters: "ab", then "你好" (6 bytes), then a 4-byte character with "c".
    auto pieces = util::utf8_pieces("ab你好𝐀c", 2);
    EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "你好", "𝐀c"}));
}

// Makes record_store_on a parameterized suite whose parameter names the storage backend that
// fresh_database opens.
TAMSA_ON_EACH_BACKEND(record_store_on);

// The first put under an id wins. The second returns false and leaves the uid and answer as they
// were, and quotes and SQL text in the question round-trip unchanged. The share JSON keeps only
// the emoji from userData, and the emoji and img from appData, and gives an empty reasoning when
// none was set.
TEST_P(record_store_on, keeps_the_first_record_under_an_id_and_only_public_fields) {
    storage::connection db{test::fresh_database(GetParam())};
    record_store store(db);
    chat_record r;
    r.id = "abcdefghij";
    r.uid = "u1";
    r.question = "问'题\"; DROP TABLE chat_record; --";
    r.answer = "答";
    r.user_data = {{"emoji", "😀"}, {"name", "张三"}};
    r.app_data = {{"emoji", "vx"}, {"img", "./img/logo.png"}, {"prompt", "secret"}};
    r.app_load_html = true;
    EXPECT_TRUE(store.put(r));

    chat_record other = r;
    other.uid = "u2";
    other.answer = "taken over";
    EXPECT_FALSE(store.put(other));

    auto got = store.get("abcdefghij");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->question, r.question);
    EXPECT_EQ(got->answer, "答");
    EXPECT_EQ(got->uid, "u1");
    auto share = to_share_json(*got);
    EXPECT_EQ(share["userData"], nlohmann::json({{"emoji", "😀"}}));
    EXPECT_EQ(share["appData"], nlohmann::json({{"emoji", "vx"}, {"img", "./img/logo.png"}}));
    EXPECT_EQ(share["appLoadHtml"], true);
    EXPECT_EQ(share["reasoning"], "");
    EXPECT_FALSE(store.get("nothere"));
}

TEST(suggestions, rank_prefix_then_substring_then_shared_characters) {
    suggestion_index idx;
    // Lines starting with '#', blank lines and repeats are skipped, and leading spaces are
    // trimmed.
    idx.add_lines("# comment\n\n如何学好高中数学\n写一篇关于春天的散文\n写一首诗\n  Python 装饰器怎么用\n如何学好英语\n如何学好英语\n");
    EXPECT_EQ(idx.size(), 5u) << "comments, blanks and duplicates skipped";
    struct row {
        const char* query;
        std::vector<std::string> expected;
    };
    // Prefix matches rank first, with the shorter line first in both rows. Substring matches
    // follow, then lines sharing enough characters. A full-width, upper-case query matches ASCII.
    // A query never suggests its own line, and a query of punctuation alone gets nothing.
    const std::vector<row> rows = {
        {"写一", {"写一首诗", "写一篇关于春天的散文"}},
        {"如何学好", {"如何学好英语", "如何学好高中数学"}},
        {"春天", {"写一篇关于春天的散文"}},
        {"ＰＹＴＨＯＮ装饰", {"Python 装饰器怎么用"}},
        {"写一篇散文", {"写一篇关于春天的散文"}},
        {"学好数学", {"如何学好高中数学", "如何学好英语"}},
        {"如何学好英语", {"如何学好高中数学"}},  // never itself
        {"写一封信", {}},                     // half the characters is too loose
        {"？？", {}},
        {"z", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(idx.suggest(r.query), r.expected) << r.query;
    // The second argument caps the number of suggestions.
    EXPECT_EQ(idx.suggest("如何", 1).size(), 1u);
}

TEST(suggestions, shipped_corpus_loads_and_answers) {
    // The directory is a path defined by the build, so the shipped corpus file is read whole.
    std::ifstream in(std::string(TAMSA_SOURCE_DATA_DIR) + "/lenovo_corpus.txt");
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    suggestion_index idx;
    idx.add_lines(ss.str());
    EXPECT_GT(idx.size(), 100u);
    EXPECT_FALSE(idx.suggest("如何").empty());
}

}  // namespace
}  // namespace tamsa::chat
