/*
 * Turns a stream of server-sent events from a chat upstream into relay messages. on_event is
 * called once per event and on_end once when the stream closes. Content text passes through a
 * think_splitter, whose states start, inside, between and after move a leading "<think>…</think>"
 * block into reasoning. The splitter holds back text that may still be an unfinished tag.
 * finish_with emits the single terminal message, done or error, and sets m_finished so later
 * events produce nothing. error_code_for reduces an upstream error body and HTTP status to a short
 * code string.
 */
#include "chat/upstream_mapper.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "util/text.hpp"

namespace tamsa::chat {

namespace {

constexpr std::string_view k_open = "<think>";
constexpr std::string_view k_close = "</think>";

constexpr std::string_view k_spaces = " \t\n\r";

// Length of the longest suffix of `s` that is a proper prefix of `tag`.
std::size_t partial_tag_suffix(std::string_view s, std::string_view tag) {
    // Tries the longest candidate first and is capped at tag.size()-1, so a complete tag never
    // counts. For example, s ending in "</th" with tag "</think>" gives 4.
    for (std::size_t n = std::min(s.size(), tag.size() - 1); n > 0; --n)
        if (s.substr(s.size() - n) == tag.substr(0, n)) return n;
    return 0;
}

// A string is returned as it is and an integer in decimal, so a numeric code 429 becomes "429".
// Any other type, a missing key or a non-object gives an empty string.
std::string text_of(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

}  // namespace

think_splitter::output think_splitter::push(std::string_view text) {
    output out;
    m_held.append(text);
    if (m_state == state::start) {
        std::string_view rest = util::trim_left(m_held, k_spaces);
        // Only white space may come before the opening tag. While the trimmed text is still a
        // prefix of "<think>", such as "  <th", nothing is emitted until more arrives.
        if (rest.size() < k_open.size() && k_open.substr(0, rest.size()) == rest) return out;
        // Once the held text can no longer become the tag, all of it, leading space included,
        // becomes content and the splitter stays in after.
        if (rest.substr(0, k_open.size()) != k_open) {
            m_state = state::after;
            out.content = std::move(m_held);
            m_held.clear();
            return out;
        }
        // Removes the leading space and the tag itself, keeping whatever follows the tag.
        m_held.erase(0, m_held.size() - rest.size() + k_open.size());
        m_state = state::inside;
    }
    if (m_state == state::inside) {
        // When a close tag is found, the text before it is reasoning and the rest falls through to
        // between in this same call.
        if (auto end = m_held.find(k_close); end != std::string::npos) {
            out.reasoning = m_held.substr(0, end);
            m_held.erase(0, end + k_close.size());
            m_state = state::between;
        } else {
            // With no close tag yet, a possible start of one at the end, such as "</thi", is held
            // back so a tag split across pieces is still found.
            std::size_t keep = partial_tag_suffix(m_held, k_close);
            out.reasoning = m_held.substr(0, m_held.size() - keep);
            m_held.erase(0, m_held.size() - keep);
            return out;
        }
    }
    if (m_state == state::between) {
        // Space between the closing tag and the answer may arrive in later pieces too.
        std::string_view rest = util::trim_left(m_held, k_spaces);
        // If only white space has arrived, it is dropped and the state stays between.
        if (rest.empty()) {
            m_held.clear();
            return out;
        }
        m_held.erase(0, m_held.size() - rest.size());
        m_state = state::after;
    }
    out.content = std::move(m_held);
    m_held.clear();
    return out;
}

think_splitter::output think_splitter::flush() {
    output out;
    // Text held inside an unclosed block comes out as reasoning. In between it can only be white
    // space and is dropped. In start, a partial tag or leading space comes out as content.
    if (m_state == state::inside) out.reasoning = std::move(m_held);
    else if (m_state != state::between) out.content = std::move(m_held);
    m_held.clear();
    return out;
}

// Code, type and message are read from a nested "error" object when there is one, otherwise from
// the body itself. A string "error" field can also supply the message.
std::string error_code_for(int http_status, const nlohmann::json& body) {
    const nlohmann::json* err = &body;
    if (body.is_object()) {
        if (auto it = body.find("error"); it != body.end() && it->is_object()) err = &*it;
    }
    std::string code = util::ascii_lower(text_of(*err, "code"));
    std::string type = util::ascii_lower(text_of(*err, "type"));
    std::string message = util::ascii_lower(text_of(*err, "message"));
    if (message.empty() && body.is_object()) {
        if (auto it = body.find("error"); it != body.end() && it->is_string())
            message = util::ascii_lower(it->get<std::string>());
    }

    static constexpr std::array k_context_codes = {
        std::string_view("context_length_exceeded"), std::string_view("model_context_window_exceeded"),
        std::string_view("string_above_max_length")};
    static constexpr std::array k_context_words = {
        std::string_view("context length"), std::string_view("context_length"),
        std::string_view("maximum context"), std::string_view("context window"),
        std::string_view("too many tokens"), std::string_view("prompt is too long"),
        std::string_view("reduce the length")};
    // A length problem maps to "400" whatever the status, so a 500 whose message mentions "maximum
    // context" still gives "400". It is checked before rate limits.
    bool context = http_status == 413;
    for (auto c : k_context_codes) context = context || code == c || type == c;
    for (auto w : k_context_words) context = context || message.find(w) != std::string::npos;
    if (context) return "400";

    if (http_status == 429 || code == "rate_limit_exceeded" || type == "rate_limit_exceeded" ||
        type == "rate_limit_error" || code == "429")
        return "429";

    // A 400 that is not about length is not the page's "too long" either: that would cut the
    // conversation's context for nothing.
    if (http_status == 400) return "502";
    if (http_status >= 400 && http_status <= 599) return std::to_string(http_status);
    // Reached when the status is outside 400..599, for example 0 from an SSE error. A purely
    // numeric code other than "400" is passed on; otherwise the result is "500".
    if (!code.empty() && std::all_of(code.begin(), code.end(), ::isdigit) && code != "400") return code;
    return "500";
}

void upstream_mapper::add_piece(std::vector<relay_message>& out, std::string content,
                                std::string reasoning, nlohmann::json references) {
    // Only content goes through the splitter. Reasoning split out of content is appended after the
    // reasoning the upstream sent in its own fields.
    if (m_split_think && !content.empty()) {
        auto split = m_think.push(content);
        content = std::move(split.content);
        reasoning += split.reasoning;
    }
    // An empty piece is dropped unless it carries a references array, even an empty one.
    if (content.empty() && reasoning.empty() && !references.is_array()) return;
    auto m = relay_message::piece(std::move(content), std::move(reasoning));
    m.references = std::move(references);
    out.push_back(std::move(m));
}

void upstream_mapper::finish_with(std::vector<relay_message>& out, relay_message last) {
    // Held splitter text is released before a normal done. On an error it is never emitted,
    // because m_finished stops any further output.
    if (last.type == relay_message::kind::done) {
        auto rest = m_think.flush();
        if (!rest.content.empty() || !rest.reasoning.empty())
            out.push_back(relay_message::piece(std::move(rest.content), std::move(rest.reasoning)));
    }
    out.push_back(std::move(last));
    m_finished = true;
}

std::vector<relay_message> upstream_mapper::on_event(const sse_event& ev) {
    std::vector<relay_message> out;
    if (m_finished) return out;

    // "[DONE]" is matched after surrounding white space is trimmed.
    std::string_view data = util::trim(ev.data, k_spaces);
    if (data == "[DONE]") {
        finish_with(out, relay_message::done());
        return out;
    }

    // Parsing with exceptions off gives a discarded value for invalid JSON instead of throwing.
    auto body = nlohmann::json::parse(data, nullptr, false);
    if (ev.event == "error") {
        // Non-JSON data in an error event becomes the message, so wording such as "context length"
        // still maps to "400".
        if (body.is_discarded()) body = nlohmann::json{{"message", std::string(data)}};
        finish_with(out, relay_message::error(error_code_for(0, body)));
        return out;
    }
    if (body.is_discarded() || !body.is_object()) {
        finish_with(out, relay_message::error("502"));
        return out;
    }
    // Any non-null "error" field ends the stream. With status 0, the code comes from the error's
    // own fields.
    if (auto it = body.find("error"); it != body.end() && !it->is_null()) {
        finish_with(out, relay_message::error(error_code_for(0, body)));
        return out;
    }

    std::string content;
    std::string reasoning;
    // Only the first choice is read, and "reasoning_content" is preferred over "reasoning".
    if (auto choices = body.find("choices"); choices != body.end() && choices->is_array() &&
                                             !choices->empty() && (*choices)[0].is_object()) {
        const auto& choice = (*choices)[0];
        if (auto delta = choice.find("delta"); delta != choice.end() && delta->is_object()) {
            content = text_of(*delta, "content");
            reasoning = text_of(*delta, "reasoning_content");
            if (reasoning.empty()) reasoning = text_of(*delta, "reasoning");
        }
        // A string finish_reason is remembered for on_end, even from a chunk without content.
        if (auto fr = choice.find("finish_reason"); fr != choice.end() && fr->is_string())
            m_saw_finish_reason = true;
    }
    // Stays null unless an array is given, so add_piece can tell an absent list from an empty one.
    nlohmann::json references = nullptr;
    if (auto refs = body.find("references"); refs != body.end() && refs->is_array())
        references = *refs;
    add_piece(out, std::move(content), std::move(reasoning), std::move(references));
    return out;
}

std::vector<relay_message> upstream_mapper::on_end() {
    std::vector<relay_message> out;
    if (m_finished) return out;
    // Some upstreams close right after the last chunk without "[DONE]"; a finish_reason shows
    // the answer was complete.
    finish_with(out, m_saw_finish_reason ? relay_message::done() : relay_message::error("502"));
    return out;
}

}  // namespace tamsa::chat
