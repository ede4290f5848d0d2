#pragma once
// Suggested questions while the user types: drawn only from a corpus shipped with the service
// and the guide questions, never from what other users asked.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa::chat {

class suggestion_index {
public:
    void add(std::string_view question);
    // Lines of a corpus file; blank lines and lines starting with '#' are skipped.
    void add_lines(std::string_view text);

    // Best matches first: questions that start with the query, then those that contain it,
    // then those sharing most of its characters. The query itself is never suggested.
    std::vector<std::string> suggest(std::string_view query, std::size_t limit = 8) const;

    std::size_t size() const { return m_entries.size(); }

private:
    struct entry {
        std::string text;
        std::u32string folded;
    };
    std::vector<entry> m_entries;
};

// Lower-cased ASCII, full-width forms folded to ASCII, white space and punctuation dropped.
std::u32string fold_for_matching(std::string_view utf8);

}  // namespace tamsa::chat
