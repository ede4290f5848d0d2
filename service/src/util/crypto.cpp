/*
 * Thin libsodium wrappers: each function starts the library first, then turns random bytes or a
 * BLAKE2b digest into lower-case hex through to_hex.
 */
#include "util/crypto.hpp"

#include <stdexcept>

#include <sodium.h>

#include "util/encoding.hpp"

namespace tamsa::util {

void start_sodium() {
    // sodium_init returns 1 when it has already run, which is not below zero, so only a real
    // failure throws.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

std::string random_hex(std::size_t bytes) {
    start_sodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return to_hex(raw);
}

std::string digest_hex(std::string_view text) {
    start_sodium();
    unsigned char d[crypto_generichash_BYTES];
    crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    return to_hex({reinterpret_cast<const char*>(d), sizeof d});
}

}  // namespace tamsa::util
