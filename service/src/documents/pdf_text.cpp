/*
 * Extracts the text of an in-memory PDF with Poppler, page by page, with a newline between pages.
 */
#include "documents/pdf_text.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

#include "documents/token_count.hpp"
#include "documents/zip_reader.hpp"

namespace tamsa::documents {

std::string pdf_text(std::string_view bytes) {
    // Poppler reports every oddity of a damaged file on stderr; the reply already says it.
    static const bool quiet = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    std::unique_ptr<poppler::document> doc{poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()))};
    if (!doc || doc->is_locked()) throw unreadable("damaged or encrypted pdf");
    std::string out;
    // No new page is read once the text passes k_max_text_bytes. The page that crosses the cap is
    // kept whole.
    for (int i = 0, n = doc->pages(); i < n && out.size() <= k_max_text_bytes; ++i) {
        std::unique_ptr<poppler::page> page{doc->create_page(i)};
        // A page Poppler cannot create is skipped; the file does not fail.
        if (!page) continue;
        auto text = page->text().to_utf8();
        // A newline goes only between two non-empty pages, so blank pages add no empty lines.
        if (!out.empty() && !text.empty()) out += '\n';
        out.append(text.begin(), text.end());
    }
    return out;
}

}  // namespace tamsa::documents
