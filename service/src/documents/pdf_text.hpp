#pragma once
#include <string>
#include <string_view>

namespace tamsa::documents {

// The text of every page, in order. Throws unreadable for a damaged or password-protected file.
std::string pdf_text(std::string_view bytes);

}  // namespace tamsa::documents
