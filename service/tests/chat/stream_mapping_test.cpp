// Upstream event streams in, relay messages out: the byte-level reader and the chunk mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/relay_message.hpp"
#include "chat/sse_parser.hpp"
#include "chat/upstream_mapper.hpp"

namespace tamsa::chat {
namespace {

// Control messages become short tags. A piece lists reasoning, content and a reference count in
// that order, separated by commas. Empty fields are left out, and references count only when they
// are an array.
std::string describe(const relay_message& m) {
    switch (m.type) {
        case relay_message::kind::done: return "done";
        case relay_message::kind::error: return "error:" + m.detail;
        case relay_message::kind::close: return "close:" + m.detail;
        case relay_message::kind::search_list: return "search";
        case relay_message::kind::piece: break;
    }
    std::string out;
    if (!m.reasoning.empty()) out += "r=" + m.reasoning;
    if (!m.content.empty()) out += (out.empty() ? "" : ",") + std::string("c=") + m.content;
    if (m.references.is_array()) out += (out.empty() ? "" : ",") + std::string("refs=") + std::to_string(m.references.size());
    return out;
}

// Feeds `wire` in the given parts and returns what the page would get, one line per message.
std::string relay(const std::vector<std::string_view>& parts, bool split_think = true) {
    // Each event the parser completes goes straight to the mapper. `finish()` must run before
    // `on_end()` so that a trailing event without a blank line is mapped first. `on_end()` then
    // adds the closing message, such as `done`, or `error:502` for a cut stream.
    upstream_mapper mapper(split_think);
    std::vector<std::string> got;
    sse_parser parser([&](sse_event&& ev) {
        for (auto& m : mapper.on_event(ev)) got.push_back(describe(m));
    });
    for (auto p : parts) parser.feed(p);
    parser.finish();
    for (auto& m : mapper.on_end()) got.push_back(describe(m));
    std::string out;
    for (auto& g : got) out += (out.empty() ? "" : " | ") + g;
    return out;
}

// Gives a single data line with no terminator. Callers append "\n\n" to end the event, or leave it
// off to simulate a cut.
std::string chunk(std::string_view delta_json) {
    return "data: {\"choices\":[{\"index\":0,\"delta\":" + std::string(delta_json) + "}]}";
}

struct wire_case {
    const char* name;
    std::string wire;
    std::string expected;
};

// Think tags are split out only at the start of the answer, after leading whitespace. Whitespace
// after the closing tag is trimmed. A tag split across pieces is held back until it can be
// decided: a lone "<" followed by "b>" becomes text, and an unclosed think block ends as
// reasoning. A `finish_reason` counts as the end even without `[DONE]`, and anything after
// `[DONE]` is ignored.
std::vector<wire_case> wire_cases() {
    const std::string done = "data: [DONE]\n\n";
    return {
        {"lf line ends", chunk(R"({"content":"Hel"})") + "\n\n" + chunk(R"({"content":"lo"})") + "\n\n" + done,
         "c=Hel | c=lo | done"},
        {"crlf line ends", chunk(R"({"content":"a"})") + "\r\n\r\n" + "data: [DONE]\r\n\r\n", "c=a | done"},
        {"cr line ends", chunk(R"({"content":"a"})") + "\r\r" + "data: [DONE]\r\r", "c=a | done"},
        {"byte-order mark, comments and unknown fields",
         "\xEF\xBB\xBF: keep-alive\n\nretry: 10\nid: 7\n" + chunk(R"({"content":"x"})") + "\n\n:ping\n\n" + done,
         "c=x | done"},
        {"multi-line data joined by a line feed",
         "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"m\"}}]}\n\n" + done, "c=m | done"},
        {"role-only and empty pieces send nothing",
         chunk(R"({"role":"assistant","content":""})") + "\n\n" + chunk(R"({"content":"y"})") + "\n\n" + done,
         "c=y | done"},
        {"reasoning_content and reasoning",
         chunk(R"({"reasoning_content":"think1"})") + "\n\n" + chunk(R"({"reasoning":"think2"})") + "\n\n" +
             chunk(R"({"content":"ans"})") + "\n\n" + done,
         "r=think1 | r=think2 | c=ans | done"},
        {"think tags inside the answer, split over pieces",
         chunk(R"({"content":"\n<thi"})") + "\n\n" + chunk(R"({"content":"nk>plan</th"})") + "\n\n" +
             chunk(R"({"content":"ink>  "})") + "\n\n" + chunk(R"({"content":"\nword"})") + "\n\n" + done,
         "r=plan | c=word | done"},
        {"think never closed ends as reasoning", chunk(R"({"content":"<think>half"})") + "\n\n" + done,
         "r=half | done"},
        {"a lone less-than is answer text", chunk(R"({"content":"<"})") + "\n\n" + chunk(R"({"content":"b>"})") + "\n\n" + done,
         "c=<b> | done"},
        {"think text later in the answer stays text", chunk(R"({"content":"a <think>b</think>"})") + "\n\n" + done,
         "c=a <think>b</think> | done"},
        {"references pass on", "data: {\"choices\":[{\"delta\":{}}],\"references\":[{\"title\":\"t\",\"url\":\"u\"}]}\n\n" + done,
         "refs=1 | done"},
        {"finish_reason then close without DONE",
         "data: {\"choices\":[{\"delta\":{\"content\":\"z\"},\"finish_reason\":\"stop\"}]}\n\n", "c=z | done"},
        {"cut before the end", chunk(R"({"content":"par"})") + "\n\n" + chunk(R"({"content":"tial"})"),
         "c=par | error:502"},
        {"error object: context length", "data: {\"error\":{\"code\":\"context_length_exceeded\",\"message\":\"x\"}}\n\n",
         "error:400"},
        {"error object: rate limit", chunk(R"({"content":"a"})") + "\n\ndata: {\"error\":{\"type\":\"rate_limit_exceeded\"}}\n\n",
         "c=a | error:429"},
        {"named error event", "event: error\ndata: {\"message\":\"overloaded\",\"code\":503}\n\n", "error:503"},
        {"data that is not JSON", "data: {oops\n\n", "error:502"},
        {"nothing after the end", done + chunk(R"({"content":"late"})") + "\n\n", "done"},
        {"multi-byte text", chunk(R"({"content":"你好，世界"})") + "\n\n" + done, "c=你好，世界 | done"},
    };
}

// Each case is fed whole, then split in two at every offset (n-1 splits for n bytes), then byte by
// byte. Both the parser and the mapper must carry partial lines, UTF-8 sequences and tags across
// feeds.
TEST(relay_stream, every_wire_case_survives_a_split_at_every_offset) {
    for (const auto& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        std::string_view w = c.wire;
        ASSERT_EQ(relay({w}), c.expected);
        for (std::size_t i = 1; i < w.size(); ++i)
            ASSERT_EQ(relay({w.substr(0, i), w.substr(i)}), c.expected) << "split at " << i;
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < w.size(); ++i) bytes.push_back(w.substr(i, 1));
        ASSERT_EQ(relay(bytes), c.expected) << "byte by byte";
    }
}

// With splitting off, think tags reach the page as plain content.
TEST(relay_stream, think_tags_pass_unchanged_for_a_model_the_page_filters_itself) {
    std::string wire = chunk(R"({"content":"<think>x</think> y"})") + "\n\ndata: [DONE]\n\n";
    EXPECT_EQ(relay({wire}, false), "c=<think>x</think> y | done");
}

TEST(relay_stream, an_event_past_the_cap_stops_the_reader) {
    // Cap of 16 bytes of data per event, whether in one line or many.
    struct row {
        const char* name;
        std::string wire;
        bool ok;
    };
    // Joined lines count, line feeds included. For example, 4+4+6 bytes plus two joining line
    // feeds is 16, which is at the cap. 4+4+7+2 is 17, which is over.
    const std::vector<row> rows = {
        {"at the cap in three lines", "data: xxxx\ndata: xxxx\ndata: xxxxxx\n\n", true},
        {"one byte over in three lines", "data: xxxx\ndata: xxxx\ndata: xxxxxxx\n\n", false},
        {"at the cap in one line", "data: " + std::string(16, 'x') + "\n\n", true},
        {"many lines never ended", [] { std::string w; for (int i = 0; i < 100; ++i) w += "data: x\n"; return w; }(), false},
        {"one long line", "data: " + std::string(17, 'x') + "\n\n", false},
        {"a line beyond any event", "data: " + std::string(4096, 'x'), false},
        {"small events in a row", "data: xxxxxxxxxx\n\ndata: xxxxxxxxxx\n\n", true},
    };
    for (const auto& r : rows) {
        int events = 0;
        // The second argument sets the cap to 16. The short event fed first is delivered, so
        // `events` starts each row at 1.
        sse_parser parser([&](sse_event&&) { ++events; }, 16);
        EXPECT_TRUE(parser.feed("data: short\n\n")) << r.name;
        bool fed = true;
        // `feed` is called before `&& fed`, so every byte is still fed after a failure. `fed` then
        // stays false.
        for (char c : r.wire) fed = parser.feed(std::string_view(&c, 1)) && fed;  // byte by byte
        EXPECT_EQ(fed, r.ok) << r.name;
        EXPECT_EQ(parser.failed(), !r.ok) << r.name;
        // Once failed, the parser refuses further input. Rows that succeed are not checked here.
        EXPECT_FALSE(parser.feed("data: later\n\n") && !r.ok) << r.name << ": nothing after a failure";
        if (!r.ok) EXPECT_EQ(events, 1) << r.name << ": the capped event is never delivered";
    }
}

TEST(relay_stream, upstream_failures_map_to_the_page_codes) {
    struct row {
        int status;
        const char* body;
        const char* code;
    };
    // Context-length codes or messages, and 413, become 400. Other 400s become 502. A rate-limit
    // code in the body wins over status 200. With status 0, a numeric body code is used, and a
    // string error falls back to 500.
    const row rows[] = {
        {400, R"({"error":{"code":"context_length_exceeded"}})", "400"},
        {400, R"({"error":{"message":"This model's maximum context length is 8192 tokens"}})", "400"},
        {400, R"({"error":{"message":"Prompt is too long"}})", "400"},
        {413, "", "400"},
        {400, R"({"error":{"message":"unknown model"}})", "502"},
        {429, R"({"error":{"message":"slow down"}})", "429"},
        {200, R"({"error":{"code":"rate_limit_exceeded"}})", "429"},
        {401, R"({"error":{"message":"bad key"}})", "401"},
        {500, "not json", "500"},
        {503, "", "503"},
        {0, R"({"error":{"code":529}})", "529"},
        {0, R"({"error":"boom"})", "500"},
    };
    for (const auto& r : rows) {
        // Parsing with exceptions off turns "not json" and "" into a discarded value, which
        // `error_code_for` must accept.
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_EQ(error_code_for(r.status, body), r.code) << r.status << " " << r.body;
    }
}

// The frames written by `to_frame` are read back through `sse_parser`. A close detail containing
// "\r\n" comes back joined with "\n" because each line is sent as its own data line. The done
// frame has no event name and carries "[DONE]".
TEST(relay_stream, frames_read_back_as_the_same_messages) {
    auto piece = relay_message::piece("line1\nline2", "why");
    piece.references = nlohmann::json::array({{{"title", "t"}}});
    std::vector<sse_event> got;
    sse_parser parser([&](sse_event&& ev) { got.push_back(std::move(ev)); });
    parser.feed(to_frame(piece, "m1"));
    parser.feed(to_frame(relay_message::close("two\r\nlines"), "m1"));
    parser.feed(to_frame(relay_message::error("429"), "m1"));
    parser.feed(to_frame(relay_message::done(), "m1"));
    ASSERT_EQ(got.size(), 4u);
    auto j = nlohmann::json::parse(got[0].data);
    EXPECT_EQ(j["choices"][0]["delta"]["content"], "line1\nline2");
    EXPECT_EQ(j["choices"][0]["delta"]["reasoning_content"], "why");
    EXPECT_EQ(j["model"], "m1");
    EXPECT_EQ(j["references"].size(), 1u);
    EXPECT_EQ(got[1].event, "close");
    EXPECT_EQ(got[1].data, "two\nlines");
    EXPECT_EQ(got[2].event, "error");
    EXPECT_EQ(got[2].data, "429");
    EXPECT_EQ(got[3].event, "");
    EXPECT_EQ(got[3].data, "[DONE]");
}

}  // namespace
}  // namespace tamsa::chat
