#pragma once
// Small ASCII text helpers: protocol words (header names, file extensions, model ids) compare
// without case, and fields lose their surrounding blanks.
#include <string>
#include <string_view>

namespace tamsa::util {

// ASCII letters lowered; every other byte (UTF-8 included) unchanged.
std::string ascii_lower(std::string_view text);

// `text` without leading and trailing characters of `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = " \t");
std::string_view trim_left(std::string_view text, std::string_view blanks = " \t");
std::string_view trim_right(std::string_view text, std::string_view blanks = " \t");

}  // namespace tamsa::util
