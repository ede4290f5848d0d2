/*
 * Picks a text extractor by file extension and reports failure as a value rather than an
 * exception. An unreadable error from a reader becomes damaged, a missing .doc converter becomes
 * no_converter, and an extension no reader handles also ends as damaged.
 */
#include "documents/document_text.hpp"

#include <array>

#include "documents/charset.hpp"
#include "documents/doc_converter.hpp"
#include "documents/office_text.hpp"
#include "documents/pdf_text.hpp"
#include "documents/zip_reader.hpp"
#include "util/text.hpp"

namespace tamsa::documents {

bool accepted_extension(std::string_view ext) {
    // Matching is exact, so callers pass the lower-cased form that extension_of returns.
    static constexpr std::array<std::string_view, 7> k_accepted{".txt", ".docx", ".xlsx", ".pdf", ".csv", ".md", ".doc"};
    for (auto a : k_accepted)
        if (a == ext) return true;
    return false;
}

std::string extension_of(std::string_view file_name) {
    // The last dot decides: "a.tar.gz" gives ".gz" and "name." gives ".".
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return util::ascii_lower(file_name.substr(dot));
}

std::variant<std::string, extract_failure> document_text(std::string_view ext, std::string_view bytes) {
    try {
        if (ext == ".txt" || ext == ".md" || ext == ".csv") return decode_text_file(bytes);
        // Readers pass the bytes of the file's own text on; to_utf8 drops what is not UTF-8.
        if (ext == ".docx") return to_utf8(docx_text(bytes), "UTF-8");
        if (ext == ".xlsx") return to_utf8(xlsx_text(bytes), "UTF-8");
        if (ext == ".pdf") return to_utf8(pdf_text(bytes), "UTF-8");
        if (ext == ".doc") {
            auto text = doc_text(bytes);
            if (!text) return extract_failure::no_converter;
            return to_utf8(*text, "UTF-8");
        }
    } catch (const unreadable&) {
    }
    return extract_failure::damaged;
}

}  // namespace tamsa::documents
