#include "util/utf8.hpp"

namespace tamsa::util {

namespace {

// Bytes a lead byte announces; 0 for a continuation byte or one UTF-8 never uses.
std::size_t announced_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

// Length of the sequence at `at`, or 1 for a byte that starts none: how far a reader that
// keeps going moves on.
std::size_t step_at(std::string_view text, std::size_t at) {
    auto c = utf8_at(text, at);
    return c ? c->length : 1;
}

}  // namespace

std::optional<utf8_char> utf8_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t len = announced_length(lead);
    if (len == 0 || at + len > text.size()) return std::nullopt;
    char32_t cp = len == 1 ? lead : lead & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    return utf8_char{cp, len};
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = utf8_at(text, i);
        if (c) out.push_back(c->code_point);
        i += c ? c->length : 1;
    }
    return out;
}

std::optional<std::size_t> utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) {
        auto c = utf8_at(text, i);
        if (!c) return std::nullopt;
        i += c->length;
    }
    return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t points = 0; i < text.size() && points < n; ++points) i += step_at(text, i);
    return text.substr(0, i);
}

std::vector<std::string> utf8_pieces(std::string_view text, std::size_t n) {
    std::vector<std::string> out;
    if (n == 0) n = text.size();  // no limit: one piece
    while (!text.empty()) {
        auto piece = utf8_prefix(text, n);
        out.emplace_back(piece);
        text.remove_prefix(piece.size());
    }
    return out;
}

}  // namespace tamsa::util
