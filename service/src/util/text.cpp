/*
 * ASCII case folding and trimming; the trim functions return views into the caller's text, so that
 * text must outlive what they return.
 */
#include "util/text.hpp"

namespace tamsa::util {

std::string ascii_lower(std::string_view text) {
    std::string out{text};
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_left(std::string_view text, std::string_view blanks) {
    auto start = text.find_first_not_of(blanks);
    // An empty text, or one made only of blanks, yields an empty view.
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view trim_right(std::string_view text, std::string_view blanks) {
    auto end = text.find_last_not_of(blanks);
    // end is the index of the last kept character, so end + 1 is the kept length.
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view trim(std::string_view text, std::string_view blanks) { return trim_right(trim_left(text, blanks), blanks); }

}  // namespace tamsa::util
