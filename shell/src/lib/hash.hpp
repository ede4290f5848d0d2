#pragma once
// Keyed 64-bit hash used by the embedded asset table's perfect hash. Shared by the build tool
// and the runtime so that both place every key in the same slot.
#include <cstdint>
#include <string_view>

namespace tamsa {

struct hash_key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-2-4.
std::uint64_t siphash24(hash_key key, std::string_view data) noexcept;

// The three values that hash-and-displace needs, cut from one 64-bit hash.
struct phf_hashes {
    std::uint32_t g;   // selects the bucket
    std::uint32_t f1;  // multiplied by the bucket's first displacement
    std::uint32_t f2;  // added to it
};

inline phf_hashes split_hash(std::uint64_t h) noexcept {
    return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
            static_cast<std::uint32_t>(h & 0x1fffff)};
}

inline std::uint32_t displace(phf_hashes h, std::uint32_t d1, std::uint32_t d2, std::uint32_t n) noexcept {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(h.f1) * d1 + h.f2 + d2) % n);
}

} // namespace tamsa
