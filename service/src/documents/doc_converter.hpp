#pragma once
// Word 97-2003 (.doc) text through Debian's catdoc, run without a shell, with a time limit and
// a cap on its output.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::documents {

struct converter_limits {
    std::chrono::milliseconds time{10000};
    std::size_t max_output = 8 * 1024 * 1024;
};

// Nothing when the converter is not installed. Throws unreadable when the file is not a Word
// document, or the converter fails, runs too long or writes too much.
std::optional<std::string> doc_text(std::string_view bytes, const converter_limits& limits = {},
                                    const char* program = "catdoc");

}  // namespace tamsa::documents
