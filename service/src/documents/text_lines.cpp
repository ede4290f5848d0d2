/*
 * Builds the current line in m_line, and end_line moves it into m_out when it is non-empty.
 */
#include "documents/text_lines.hpp"

#include "util/text.hpp"

namespace tamsa::documents {

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

void text_lines::add_words(std::string_view text) {
    for (char c : text) {
        if (blank(c)) {
            // At a line's start a blank owes no space, so "  a  b" gives "a b".
            m_space = !m_line.empty();
            continue;
        }
        if (m_space) m_line += ' ';
        m_space = false;
        m_line += c;
    }
}

void text_lines::add(std::string_view text) {
    if (m_space && !text.empty()) m_line += ' ';
    m_space = false;
    m_line += text;
}

void text_lines::separate(std::string_view sep) {
    if (m_line.empty()) return;
    m_line += sep;
    // The owed blank is cleared, so "a", a tab separator, then " b" gives "a\tb".
    m_space = false;
}

void text_lines::end_line() {
    // Only spaces and tabs are trimmed. A line left empty is dropped and adds no newline.
    auto line = util::trim(m_line, " \t");
    if (!line.empty()) {
        if (!m_out.empty()) m_out += '\n';
        m_out += line;
    }
    m_line.clear();
    m_space = false;
}

std::string text_lines::take() {
    end_line();
    return std::move(m_out);
}

}  // namespace tamsa::documents
