/*
 * Estimates tokens in one pass over UTF-8 text. ASCII letters and digits build up a word that is
 * counted when it ends; every other non-white code point counts one.
 */
#include "documents/token_count.hpp"

#include "util/utf8.hpp"

namespace tamsa::documents {

namespace {

bool ascii_word_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool white(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 || c == 0x3000 ||
           c == 0xFEFF;
}

}  // namespace

std::size_t count_tokens(std::string_view utf8) {
    std::size_t tokens = 0;
    std::size_t word = 0;  // length of the ASCII word being read
    auto end_word = [&] {
        // Rounds up: a 5-letter word gives (5+3)/4 = 2, a 1-letter word gives 1, and no word gives
        // 0.
        tokens += (word + 3) / 4;
        word = 0;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        auto ch = util::utf8_at(utf8, at);
        // A byte that starts no valid character becomes U+FFFD, advances one byte and counts one
        // token.
        char32_t c = ch ? ch->code_point : 0xFFFD;
        at += ch ? ch->length : 1;
        if (ascii_word_char(c)) {
            ++word;
            continue;
        }
        end_word();
        if (!white(c)) ++tokens;  // a CJK character, a punctuation mark, a symbol
    }
    end_word();
    return tokens;
}

}  // namespace tamsa::documents
