/*
 * Detects the encoding of fetched pages and uploaded text files and converts their bytes to UTF-8
 * with iconv. Labels from byte-order marks, headers and meta tags are normalised by iconv_name
 * before use. decode_page and decode_text_file detect the encoding on the original bytes, so the
 * mark is still seen, then convert the bytes with the mark stripped.
 */
#include "documents/charset.hpp"

#include <cerrno>
#include <iconv.h>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tamsa::documents {

namespace {

// Labels iconv knows under another name, or that a wider encoding reads correctly.
std::string iconv_name(std::string_view label) {
    // Any GBK-family label maps to GB18030. An empty, over-long or oddly spelled label falls back
    // to UTF-8 instead of reaching iconv_open.
    std::string l = util::ascii_lower(util::trim(label, " \t\"'"));
    if (l == "gbk" || l == "gb2312" || l == "x-gbk" || l == "gb_2312-80" || l == "cp936" || l == "gb18030")
        return "GB18030";
    if (l == "utf8") return "UTF-8";
    if (l.empty() || l.size() > 40 || l.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.:") != std::string::npos)
        return "UTF-8";
    return l;
}

std::string_view without_prefix(std::string_view s, std::string_view p) {
    // A missing prefix gives a view with null data, unlike a match that leaves nothing, so callers
    // test data() rather than empty().
    return s.substr(0, p.size()) == p ? s.substr(p.size()) : std::string_view{};
}

// The value after `charset=` in `text` (a header value or the inside of a meta tag).
std::string charset_param(std::string_view text) {
    std::string lower = util::ascii_lower(text);
    auto at = lower.find("charset");
    if (at == std::string::npos) return {};
    at = lower.find_first_not_of(" \t", at + 7);
    // Only the first "charset" counts, and '=' must follow it: text/html; charset="GBK" yields
    // gbk.
    if (at == std::string::npos || lower[at] != '=') return {};
    at = lower.find_first_not_of(" \t\"'", at + 1);
    if (at == std::string::npos) return {};
    auto end = lower.find_first_of(" \t\"';>/", at);
    return lower.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string bom_charset(std::string_view b) {
    if (b.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
    if (b.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (b.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    return {};
}

std::string_view strip_bom(std::string_view b) {
    for (std::string_view bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
        if (auto rest = without_prefix(b, bom); rest.data()) return rest;
    return b;
}

}  // namespace

std::string to_utf8(std::string_view bytes, std::string_view charset) {
    iconv_t cd = iconv_open("UTF-8", iconv_name(charset).c_str());
    // An unknown label falls back to a UTF-8 to UTF-8 conversion, which still drops invalid bytes;
    // only if that also fails is the result empty.
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buf[16384];
    while (in_left > 0) {
        char* o = buf;
        std::size_t o_left = sizeof buf;
        std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf, o - buf);
        // E2BIG only means the 16 KiB buffer filled, so the loop drains it and carries on. Any
        // other failure skips one byte and resets the conversion state.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: drop one byte and go on.
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::string page_charset(std::string_view body, std::string_view content_type) {
    if (auto bom = bom_charset(body); !bom.empty()) return bom;
    if (auto header = charset_param(content_type); !header.empty()) return iconv_name(header);
    // The meta search sees only the first 4096 bytes, so a tag cut at that boundary is read up to
    // the cut.
    std::string head = util::ascii_lower(body.substr(0, 4096));
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        auto end = head.find('>', at);
        if (auto cs = charset_param(std::string_view{head}.substr(at, end == std::string::npos ? std::string::npos : end - at));
            !cs.empty())
            return iconv_name(cs);
    }
    // The test is on whether utf8_length yields a value, not on the count it gives.
    return util::utf8_length(body) ? "UTF-8" : "GB18030";
}

std::string decode_page(std::string_view body, std::string_view content_type) {
    return to_utf8(strip_bom(body), page_charset(body, content_type));
}

std::string decode_text_file(std::string_view bytes) {
    std::string charset = bom_charset(bytes);
    if (charset.empty()) charset = util::utf8_length(bytes) ? "UTF-8" : "GB18030";
    return to_utf8(strip_bom(bytes), charset);
}

}  // namespace tamsa::documents
