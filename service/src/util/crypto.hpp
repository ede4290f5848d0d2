#pragma once
// Random ids and digests (libsodium): tokens, document ids, account ids, mailed-code digests.
#include <cstddef>
#include <string>
#include <string_view>

namespace tamsa::util {

// Starts libsodium once; throws std::runtime_error when it cannot start.
void start_sodium();

// Lower-case hex of `bytes` random bytes from the system's random source (12 bytes: the 24
// characters of a document id).
std::string random_hex(std::size_t bytes);

// Unkeyed BLAKE2b digest (32 bytes) as hex, for values kept only for comparison: sign-in
// tokens, mailed codes.
std::string digest_hex(std::string_view text);

}  // namespace tamsa::util
