/*
 * Encodes raw bytes as text with libsodium, sizing each output to hold the terminating NUL
 * libsodium writes and then dropping that last byte.
 */
#include "util/encoding.hpp"

#include <sodium.h>

namespace tamsa::util {

std::string to_hex(std::string_view bytes) {
    // sodium_bin2hex writes a terminating NUL, which the string does not keep.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.pop_back();
    return out;
}

std::string to_base64(std::string_view bytes) {
    // ENCODED_LEN counts padding and the NUL: 3 bytes give 4 characters plus 1, so pop_back leaves
    // exactly 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

}  // namespace tamsa::util
