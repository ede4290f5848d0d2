#pragma once
// The embedded asset table: request path -> one Brotli stream per file, looked up through a
// perfect hash generated at build time (shell/tools/embed_assets).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hash.hpp"
#include "result.hpp"

namespace tamsa {

struct asset_entry {
    std::string_view key;         // "/index.html"
    const unsigned char* data;    // Brotli stream
    std::size_t size;             // compressed size
    std::size_t original_size;    // decompressed size
};

struct phf_pair {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct script_digest {
    std::string_view path;
    std::string_view digest;  // "'sha256-...'"
};

struct inline_script_digests {
    std::string_view page;
    std::span<const std::string_view> digests;
};

struct asset_table {
    hash_key key;
    std::span<const phf_pair> displacements;
    std::span<const asset_entry> entries;  // in slot order
    // Recorded for a content-security policy; none is configured, so nothing reads them.
    std::span<const script_digest> script_digests;
    std::span<const inline_script_digests> html_inline_scripts;

    const asset_entry* find(std::string_view key) const noexcept;
};

result<std::string> decompress(const asset_entry& entry);

// The request path of a URL path that may still carry "?query" or "#fragment".
std::string_view strip_query(std::string_view path) noexcept;

// Leading bytes decide where they identify a known binary format, else the extension.
std::string_view content_type_for(std::string_view key, std::string_view leading_bytes) noexcept;

struct served_asset {
    std::string key;  // the entry that answered
    std::string body;
    std::string_view content_type;
};

// Lookup order: the path, path + ".html", path + "/index.html", then "/index.html".
// Fails only when even the fallback is missing (or a stream is corrupt).
result<served_asset> serve(const asset_table& table, std::string_view path);

} // namespace tamsa
