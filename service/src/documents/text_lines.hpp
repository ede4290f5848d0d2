#pragma once
// Builds readable text out of pieces: runs of white space become one space, blocks end lines,
// and empty lines are dropped.
#include <string>
#include <string_view>

namespace tamsa::documents {

class text_lines {
public:
    // Text whose white space is layout, not content (HTML, XML runs).
    void add_words(std::string_view text);
    // Text taken as it is (cell values, whole lines).
    void add(std::string_view text);
    // `sep` between two pieces of the same line (table cells); nothing at a line's start.
    void separate(std::string_view sep);
    void end_line();
    std::size_t size() const { return m_out.size() + m_line.size(); }
    std::string take();

private:
    std::string m_out;
    std::string m_line;
    bool m_space = false;  // a blank is owed before the next word
};

}  // namespace tamsa::documents
