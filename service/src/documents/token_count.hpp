#pragma once
// The size of a text in tokens, estimated without a model's vocabulary (docs/documents.md):
// CJK characters 1 each, ASCII words 1 per 4 letters or digits (at least 1), other visible
// characters 1 each, white space nothing.
#include <cstddef>
#include <string_view>

namespace tamsa::documents {

// The most a document may hold.
inline constexpr std::size_t k_token_limit = 30000;
// Text past this many bytes is over the limit whatever it counts (white space counts nothing);
// readers may stop once they have this much.
inline constexpr std::size_t k_max_text_bytes = 1'000'000;

std::size_t count_tokens(std::string_view utf8);

}  // namespace tamsa::documents
