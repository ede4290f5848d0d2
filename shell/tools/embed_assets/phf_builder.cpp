/*
 * Builds a minimal perfect hash by hash-and-displace: each key's SipHash is split into parts, keys
 * are grouped into buckets of about five by the `g` part, and each bucket searches for a
 * displacement pair that moves all its members into free slots. build_phf rejects duplicate keys,
 * then calls try_key with successive seeds until one places every bucket. phf_slot repeats the
 * same bucket lookup and displacement at lookup time, so it must use the same split_hash and
 * displace as the builder.
 */
#include "phf_builder.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace tamsa::embed {
namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::optional<phf_layout> try_key(const std::vector<std::string>& keys, hash_key key) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    // Ceiling division, for example 12 keys give (12 + 4) / 5 = 3 buckets.
    const std::size_t bucket_count = (keys.size() + phf_bucket_size - 1) / phf_bucket_size;

    std::vector<phf_hashes> hashes;
    hashes.reserve(n);
    for (const auto& k : keys) hashes.push_back(split_hash(siphash24(key, k)));

    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Largest buckets first: they are the hardest to place while the table is still empty.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    constexpr std::size_t empty = static_cast<std::size_t>(-1);
    // There is one slot per key, so the table is minimal; `empty` marks a slot no key has taken
    // yet.
    phf_layout layout{key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(bucket_count, {0, 0}),
                      std::vector<std::size_t>(n, empty)};
    // try_mark[slot] == generation marks a slot taken by the bucket being tried.
    std::vector<std::uint64_t> try_mark(n, 0);
    // Bumping the generation on each attempt makes old marks stale without clearing try_mark, and
    // it still catches two members of one bucket landing on the same slot.
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> tentative;

    for (std::size_t b : order) {
        const auto& members = buckets[b];
        // A bucket that no `g` value maps to keeps its {0, 0} displacement.
        if (members.empty()) continue;
        bool placed = false;
        // Up to n by n displacement pairs are tried; if none fit every member, this seed fails and
        // build_phf moves on to the next seed.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++generation;
                tentative.clear();
                bool ok = true;
                for (auto i : members) {
                    const auto slot = displace(hashes[i], d1, d2, n);
                    if (layout.slot_to_key[slot] != empty || try_mark[slot] == generation) {
                        ok = false;
                        break;
                    }
                    try_mark[slot] = generation;
                    tentative.push_back(slot);
                }
                if (!ok) continue;
                // Slots are committed only after the whole bucket fits, so failed attempts leave
                // the layout untouched.
                for (std::size_t j = 0; j < members.size(); ++j) layout.slot_to_key[tentative[j]] = members[j];
                layout.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return layout;
}

} // namespace

// Two equal keys hash alike under every seed and could never both be placed, so they are rejected
// up front rather than exhausting all 64 attempts.
std::optional<phf_layout> build_phf(const std::vector<std::string>& keys) {
    std::unordered_set<std::string_view> seen;
    for (const auto& k : keys)
        if (!seen.insert(k).second) return std::nullopt;

    std::uint64_t seed = 0x7a6d5341ULL;
    // The fixed starting seed makes the chosen hash key, and therefore the generated source, the
    // same on every run.
    for (int attempt = 0; attempt < 64; ++attempt) {
        hash_key key{splitmix64(seed), splitmix64(seed)};
        if (auto layout = try_key(keys, key)) return layout;
    }
    return std::nullopt;
}

// A key that was never built in still gets a slot, so the slot alone does not show that the key is
// present.
std::size_t phf_slot(const phf_layout& layout, std::string_view key) {
    const auto n = static_cast<std::uint32_t>(layout.slot_to_key.size());
    const auto h = split_hash(siphash24(layout.key, key));
    const auto [d1, d2] = layout.displacements[h.g % layout.displacements.size()];
    return displace(h, d1, d2, n);
}

} // namespace tamsa::embed
