// libFuzzer target over what reaches the chat relay from outside: the page's request bodies and
// the upstream's event stream, followed through the mapper to the frames written to the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_request.hpp"
#include "chat/relay_message.hpp"
#include "chat/sse_parser.hpp"
#include "chat/upstream_mapper.hpp"

using namespace tamsa::chat;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool same(const std::vector<sse_event>& a, const std::vector<sse_event>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].event != b[i].event || a[i].data != b[i].data || a[i].id != b[i].id) return false;
    return true;
}

// A small line limit so that the overlong-line path is reached too.
constexpr std::size_t max_line = 512;

struct parsed {
    std::vector<sse_event> events;
    bool failed = false;
};

template <class Feed>
parsed parse_with(Feed feed, std::size_t line_limit = max_line) {
    parsed out;
    sse_parser p{[&](sse_event&& e) { out.events.push_back(std::move(e)); }, line_limit};
    feed(p);
    p.finish();
    out.failed = p.failed();
    return out;
}

// The page's frame must read back as exactly the message that was written.
void check_frame(const relay_message& m) {
    std::string frame = to_frame(m, "fuzz-model");
    // Read back as the page does: a frame is one line however long the piece (the small limit
    // above is for the upstream's side).
    auto back = parse_with([&](sse_parser& p) { p.feed(frame); }, frame.size() + 1);
    check(!back.failed && back.events.size() == 1);
    check(back.events[0].event == frame_event(m));
    check(back.events[0].data == frame_data(m, "fuzz-model"));
    if (m.type == relay_message::kind::piece || m.type == relay_message::kind::search_list)
        check(!nlohmann::json::parse(back.events[0].data, nullptr, false).is_discarded());
}

void stream(std::string_view in, std::size_t cut, bool split_think) {
    auto whole = parse_with([&](sse_parser& p) { p.feed(in); });
    auto halves = parse_with([&](sse_parser& p) {
        p.feed(in.substr(0, cut));
        p.feed(in.substr(cut));
    });
    auto bytes = parse_with([&](sse_parser& p) {
        for (std::size_t i = 0; i < in.size(); ++i) p.feed(in.substr(i, 1));
    });
    check(same(whole.events, halves.events) && whole.failed == halves.failed);
    check(same(whole.events, bytes.events) && whole.failed == bytes.failed);

    upstream_mapper mapper{split_think};
    bool final_seen = false;
    auto take = [&](const std::vector<relay_message>& msgs) {
        for (const auto& m : msgs) {
            check(!final_seen);  // nothing after the end of an answer
            final_seen = m.final();
            if (m.type == relay_message::kind::error) check(!m.detail.empty());
            check_frame(m);
        }
    };
    for (const auto& ev : whole.events) take(mapper.on_event(ev));
    take(mapper.on_end());
    check(final_seen && mapper.finished());
}

std::string joined(think_splitter& t, std::string_view a, std::string_view b, std::string think_splitter::output::*part) {
    std::string out = t.push(a).*part;
    out += t.push(b).*part;
    out += t.flush().*part;
    return out;
}

// Where the upstream cuts its pieces must not change the answer or the reasoning.
void think(std::string_view in, std::size_t cut) {
    for (auto part : {&think_splitter::output::content, &think_splitter::output::reasoning}) {
        think_splitter whole, split;
        check(joined(whole, in, {}, part) == joined(split, in.substr(0, cut), in.substr(cut), part));
    }
}

void request(std::string_view in, bool search, bool with_context) {
    std::string error;
    auto req = parse_chat_request(in, search, error);
    if (!req) {
        check(!error.empty());
        return;
    }
    check(!req->messages.empty() && req->messages.back().role == "user");
    if (req->temperature) check(*req->temperature >= 0.0 && *req->temperature <= 2.0);
    (void)valid_message_id(req->message_id);
    upstream_options opt{"fuzz-model", with_context ? "app instruction" : "", with_context ? "web results" : ""};
    auto body = build_upstream_body(*req, opt);
    (void)body.dump();  // throws on text that is not UTF-8
    check(body["messages"].back()["role"] == "user");
}

void error_code(std::string_view in, int status) {
    auto code = error_code_for(status, nlohmann::json::parse(in, nullptr, false));
    check(!code.empty());
    for (char c : code) check(c >= '0' && c <= '9');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t selector = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = in.empty() ? 0 : data[1] % (in.size() + 1);

    switch (selector % 4) {
        case 0: request(in, selector & 0x10, selector & 0x20); break;
        case 1: stream(in, cut, selector & 0x10); break;
        case 2: think(in, cut); break;
        case 3: error_code(in, data[1] < 8 ? 0 : 200 + data[1] * 2 + (selector >> 7)); break;
    }
    return 0;
}
