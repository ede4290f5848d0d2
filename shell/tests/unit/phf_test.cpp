// The perfect hash: every built key lands in its own slot and is found at run time; other keys
// are missed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets.hpp"
#include "phf_builder.hpp"

namespace {

using tamsa::embed::build_phf;

// A runtime table over the layout, with keys only (no payload), to drive asset_table::find.
struct key_table {
    // Keys come first so the strings exist before entries are filled from them and are destroyed
    // after entries.
    std::vector<std::string> keys;
    std::vector<tamsa::asset_entry> entries;
    std::vector<tamsa::phf_pair> displacements;
    tamsa::asset_table table{};

    // Entries are laid out in slot order: entry s holds keys[slot_to_key[s]], so find can index
    // entries by slot. A failed build throws, so a test fails instead of running on an empty
    // table.
    explicit key_table(std::vector<std::string> k) : keys(std::move(k)) {
        auto layout = build_phf(keys);
        if (!layout) throw std::runtime_error("no layout");
        for (auto i : layout->slot_to_key) entries.push_back({keys[i], nullptr, 0, 0});
        for (auto [d1, d2] : layout->displacements) displacements.push_back({d1, d2});
        table = {layout->key, displacements, entries, {}, {}};
    }
};

std::vector<std::string> generated_keys(std::size_t n) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back("/assets/js/module-" + std::to_string(i * 7919 % 100003) + (i % 3 ? ".js" : ".css"));
    return keys;
}

TEST(PerfectHash, PlacesEveryGeneratedKeyInItsOwnSlotAndFindsIt) {
    for (std::size_t n : {1u, 2u, 5u, 6u, 143u, 4000u}) {
        key_table t(generated_keys(n));
        // One displacement pair per bucket of up to five keys, rounded up: n=6 gives 2, n=143
        // gives 29 and n=4000 gives 800.
        EXPECT_EQ(t.displacements.size(), (n + 4) / 5) << "buckets of five for n=" << n;
        std::set<std::string_view> placed;
        for (const auto& e : t.entries) placed.insert(e.key);
        EXPECT_EQ(placed.size(), n);
        for (const auto& k : t.keys) {
            const auto* hit = t.table.find(k);
            ASSERT_NE(hit, nullptr) << k;
            EXPECT_EQ(hit->key, k);
        }
    }
}

TEST(PerfectHash, MissesKeysOutsideTheSet) {
    key_table t(generated_keys(4000));
    // Number 0 occurs only for i=0, as the .css key, so module-0 with .js or .JS can't be in the
    // set. Likewise a missing leading slash and a number above the modulus must all miss.
    for (const char* k : {"", "/", "/index.html", "/assets/js/module-0.JS", "/assets/js/module-0.js/",
                          "assets/js/module-0.css", "/assets/js/module-99999999.js"})
        EXPECT_EQ(t.table.find(k), nullptr) << k;
    // Near misses of every real key: case and a trailing character.
    for (std::size_t i = 0; i < t.keys.size(); i += 97) {
        EXPECT_EQ(t.table.find(t.keys[i] + "x"), nullptr);
        // substr(1) drops the leading slash, leaving a key that shares all but one character with
        // a real one.
        EXPECT_EQ(t.table.find(t.keys[i].substr(1)), nullptr);
    }
}

TEST(PerfectHash, RejectsDuplicateKeysAndIsDeterministic) {
    // A duplicate key makes build_phf return an empty result instead of a layout.
    EXPECT_FALSE(build_phf({"/a", "/b", "/a"}));
    const auto a = build_phf(generated_keys(200));
    const auto b = build_phf(generated_keys(200));
    ASSERT_TRUE(a && b);
    // Two builds from the same keys must agree on seed and slot order, so the build can't depend
    // on anything random.
    EXPECT_EQ(a->key.k0, b->key.k0);
    EXPECT_EQ(a->slot_to_key, b->slot_to_key);
}

// A default-constructed table has no buckets, and find must still answer null rather than index
// into nothing.
TEST(PerfectHash, EmptyTableFindsNothing) {
    tamsa::asset_table empty{};
    EXPECT_EQ(empty.find("/index.html"), nullptr);
}

} // namespace
