#pragma once
// The text of an uploaded document, chosen by its extension. Blocking: run it on a pool thread.
#include <string>
#include <string_view>
#include <variant>

namespace tamsa::documents {

// Extensions the upload accepts, lower case with the dot.
bool accepted_extension(std::string_view ext);
// ".pdf" of "Report.PDF"; empty when the name has no dot.
std::string extension_of(std::string_view file_name);

enum class extract_failure {
    damaged,       // damaged, encrypted, or not what its extension says
    no_converter,  // .doc without its converter installed
};

std::variant<std::string, extract_failure> document_text(std::string_view ext, std::string_view bytes);

}  // namespace tamsa::documents
