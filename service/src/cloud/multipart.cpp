/*
 * Parses multipart/form-data request bodies. multipart_boundary checks the media type and takes
 * the boundary through header_param. parse_multipart walks the body from one delimiter to the next
 * and splits each part into headers and data. It reads each part's name and filename with the same
 * header_param. Each part's data is a view into the body, so the body must outlive the returned
 * parts.
 */
#include "cloud/multipart.hpp"

#include "util/text.hpp"

namespace tamsa::cloud {

namespace {

using util::ascii_lower;
using util::trim;

// Value of `key=` in a header's parameters; quoted strings may hold ';' and escaped quotes.
std::optional<std::string> header_param(std::string_view header, std::string_view key) {
    // Starts after the first ';', so the media type itself is never taken for a parameter.
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos && pos < header.size()) {
        ++pos;
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
        auto eq = header.find('=', pos);
        if (eq == std::string_view::npos) return std::nullopt;
        // Only the parameter name is lowercased, so callers must pass `key` in lower case.
        std::string name = ascii_lower(trim(header.substr(pos, eq - pos)));
        std::string value;
        std::size_t i = eq + 1;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                // A backslash takes the next character literally; a final backslash is kept as it
                // is.
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            // A bad quote ends the search only when no earlier parameter matched, since a match
            // returns at once.
            if (i >= header.size()) return std::nullopt;  // unterminated quote
            ++i;
        } else {
            while (i < header.size() && header[i] != ';') value += header[i++];
            value = std::string{trim(value)};
        }
        if (name == key) return value;
        // Any text between a closing quote and the next ';' is skipped.
        pos = header.find(';', i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    auto semi = content_type.find(';');
    if (ascii_lower(trim(content_type.substr(0, semi))) != "multipart/form-data") return std::nullopt;
    auto b = header_param(content_type, "boundary");
    // An empty boundary, or one longer than 70 characters, is refused.
    if (!b || b->empty() || b->size() > 70) return std::nullopt;
    return b;
}

std::optional<std::vector<form_part>> parse_multipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return std::nullopt;
    const std::string delim = "--" + std::string{boundary};
    const std::string next = "\r\n" + delim;
    // The first delimiter may follow a preamble.
    std::size_t pos = body.starts_with(delim) ? 0 : body.find(next);
    if (pos == std::string_view::npos) return std::nullopt;
    // When the delimiter was found after a preamble, pos is at its leading CRLF; skipping it puts
    // pos at "--boundary" in both cases.
    if (pos != 0) pos += 2;
    std::vector<form_part> parts;
    for (;;) {
        pos += delim.size();
        // "--" right after a delimiter closes the body; anything after it is ignored.
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        // Transport padding, then CRLF.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        auto head_end = body.find("\r\n\r\n", pos);
        std::string_view head;
        // A blank line right after the delimiter means no headers. With pos = 10, head_end becomes
        // 8 and data_start becomes 12, just past that blank line.
        if (body.substr(pos, 2) == "\r\n") {  // a part without headers
            head = {};
            head_end = pos - 2;
        } else {
            if (head_end == std::string_view::npos) return std::nullopt;
            head = body.substr(pos, head_end - pos);
        }
        std::size_t data_start = head_end + 4;
        // The CRLF before the next delimiter belongs to the delimiter, not to the data.
        auto data_end = body.find(next, data_start);
        if (data_end == std::string_view::npos) return std::nullopt;

        form_part part;
        std::size_t line_start = 0;
        // An end of head.size() + 1 ensures the last header line, which has no CRLF, is read. An
        // empty head yields one empty line, which has no colon and is skipped.
        while (line_start <= head.size()) {
            auto line_end = head.find("\r\n", line_start);
            std::string_view line = head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                                             : line_end - line_start);
            line_start = line_end == std::string_view::npos ? head.size() + 1 : line_end + 2;
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string name = ascii_lower(trim(line.substr(0, colon)));
            std::string_view value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                // A disposition other than form-data, or one without a name, rejects the whole
                // body.
                if (ascii_lower(trim(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
                auto n = header_param(value, "name");
                if (!n) return std::nullopt;
                part.name = *n;
                part.filename = header_param(value, "filename");
            } else if (name == "content-type") {
                part.content_type = std::string{value};
            }
        }
        part.data = body.substr(data_start, data_end - data_start);
        parts.push_back(std::move(part));
        // Checked after the push, so the 65th part fails the parse.
        if (parts.size() > 64) return std::nullopt;
        // pos lands on "--boundary" again; the loop's first step then skips the delimiter.
        pos = data_end + 2;
    }
}

}  // namespace tamsa::cloud
