#pragma once
// Text of Office Open XML documents. Both throw unreadable for a damaged or encrypted file.
#include <string>
#include <string_view>

namespace tamsa::documents {

// Paragraphs one per line; a table row per line, its cells joined by tabs.
std::string docx_text(std::string_view bytes);
// Every sheet in workbook order: "# <name>", then a line per row, cells joined by tabs.
std::string xlsx_text(std::string_view bytes);

}  // namespace tamsa::documents
