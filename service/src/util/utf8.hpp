#pragma once
// UTF-8 text, read one sequence at a time by one decoder. A sequence is well formed here when
// its lead byte announces 1 to 4 bytes and that many continuation bytes follow.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa::util {

struct utf8_char {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes
};

// The sequence starting at `text[at]`; nullopt when none starts there.
std::optional<utf8_char> utf8_at(std::string_view text, std::size_t at);

// Code points of `text`; a byte that starts no sequence is skipped.
std::u32string decode_utf8(std::string_view text);

// Number of code points; nullopt when `text` is not well-formed UTF-8.
std::optional<std::size_t> utf8_length(std::string_view text);

// The first `n` code points of `text` (all of it when shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t n);

// Pieces of at most `n` code points each, never splitting one; a byte that starts no sequence
// counts as one.
std::vector<std::string> utf8_pieces(std::string_view text, std::size_t n);

}  // namespace tamsa::util
