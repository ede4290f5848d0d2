#pragma once
// Hash-and-displace construction of a minimal perfect hash over a fixed set of keys.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hash.hpp"

namespace tamsa::embed {

inline constexpr std::size_t phf_bucket_size = 5;

struct phf_layout {
    hash_key key;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;  // one pair per bucket
    std::vector<std::size_t> slot_to_key;                                  // slot -> index into keys
};

// Tries hash keys drawn from a fixed seed sequence, so the same input gives the same table.
// Empty when the keys hold a duplicate.
std::optional<phf_layout> build_phf(const std::vector<std::string>& keys);

// The slot the layout gives to a key (which may not be one of the built keys).
std::size_t phf_slot(const phf_layout& layout, std::string_view key);

} // namespace tamsa::embed
