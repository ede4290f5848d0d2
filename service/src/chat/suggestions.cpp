/*
 * Builds an in-memory list of questions and ranks them against the partial query a user has typed.
 * Stored questions and queries are both reduced by fold_for_matching to lower-cased code points
 * with separators removed, and every comparison runs on those folded forms. add rejects a question
 * whose folded form is already present, so folded forms in the index are unique. suggest scores
 * each entry as a prefix, substring or loose character-overlap match, then sorts the hits and
 * returns the stored texts.
 */
#include "chat/suggestions.hpp"

#include <algorithm>
#include <unordered_set>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tamsa::chat {

namespace {

bool is_separator(char32_t c) {
    // Every ASCII code point other than a digit or a letter counts as a separator, so spaces,
    // control characters and ASCII punctuation are all dropped from folded text.
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // CJK punctuation and the ideographic space.
    if (c >= 0x3000 && c <= 0x303F) return true;
    static const std::u32string k_marks = U"，。？！、：；“”‘’（）《》【】…—～·";
    return k_marks.find(c) != std::u32string::npos;
}

}  // namespace

std::u32string fold_for_matching(std::string_view utf8) {
    std::u32string out;
    for (char32_t c : util::decode_utf8(utf8)) {
        // Maps U+FF01..U+FF5E onto U+0021..U+007E; for example, full-width U+FF21 becomes 'A'
        // (U+0041), which the next line then lower-cases.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII forms
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (!is_separator(c)) out.push_back(c);
    }
    return out;
}

void suggestion_index::add(std::string_view question) {
    std::string text{util::trim_right(question, " \r\t")};
    auto folded = fold_for_matching(text);
    if (folded.empty()) return;
    // A linear scan, so 'Hello?' after 'hello' is ignored as a duplicate; the cost of each add
    // grows with the index size.
    for (const auto& e : m_entries)
        if (e.folded == folded) return;
    m_entries.push_back({std::move(text), std::move(folded)});
}

void suggestion_index::add_lines(std::string_view text) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') continue;
        add(line.substr(start));
    }
}

std::vector<std::string> suggestion_index::suggest(std::string_view query, std::size_t limit) const {
    const std::u32string q = fold_for_matching(query);
    if (q.empty() || limit == 0) return {};
    std::unordered_set<char32_t> q_chars(q.begin(), q.end());

    struct scored {
        int score;
        std::size_t length;
        std::size_t order;
    };
    std::vector<scored> hits;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& f = m_entries[i].folded;
        // An entry whose folded form equals the query is skipped, so the user's own text is never
        // offered back.
        if (f == q) continue;
        int score = 0;
        if (f.compare(0, q.size(), q) == 0) {
            score = 3000;
        } else if (f.find(q) != std::u32string::npos) {
            score = 2000;
        } else {
            std::unordered_set<char32_t> seen;
            for (char32_t c : f)
                if (q_chars.count(c)) seen.insert(c);
            // Loose matches need most of the query's characters, and at least two.
            if (seen.size() < 2 || seen.size() * 3 < q_chars.size() * 2) continue;
            // The share of distinct query characters found, scaled to 0..1000. For example, 3 of 4
            // gives 750, so a loose match always ranks below a substring match.
            score = static_cast<int>(1000 * seen.size() / q_chars.size());
        }
        hits.push_back({score, f.size(), i});
    }
    // Ties go to the shorter folded entry, then to insertion order, so equal scores keep a fixed
    // order.
    std::sort(hits.begin(), hits.end(), [](const scored& a, const scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.length != b.length) return a.length < b.length;
        return a.order < b.order;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < hits.size() && out.size() < limit; ++i) out.push_back(m_entries[hits[i].order].text);
    return out;
}

}  // namespace tamsa::chat
