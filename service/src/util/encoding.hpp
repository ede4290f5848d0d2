#pragma once
// Bytes as text: lower-case hexadecimal and base64 (the standard alphabet, padded).
#include <string>
#include <string_view>

namespace tamsa::util {

std::string to_hex(std::string_view bytes);
std::string to_base64(std::string_view bytes);

}  // namespace tamsa::util
