/*
 * Answers page requests from the compiled-in asset table. serve strips the query, tries up to four
 * candidate keys through find, and decompresses the Brotli stream of the first hit.
 * content_type_for then labels the result, sniffing the first 16 decoded bytes before falling back
 * to the file extension. The tables are constant data, so each call stands alone.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <array>

#include "log.hpp"

namespace tamsa {

const asset_entry* asset_table::find(std::string_view k) const noexcept {
    if (entries.empty() || displacements.empty()) return nullptr;
    const auto h = split_hash(siphash24(key, k));
    // A perfect hash sends any string, stored or not, to some slot, so the key comparison below is
    // what turns a miss into nullptr. Empty spans are rejected first because the modulo and the
    // slot count would be zero.
    const auto& d = displacements[h.g % displacements.size()];
    const auto& entry = entries[displace(h, d.d1, d.d2, static_cast<std::uint32_t>(entries.size()))];
    return entry.key == k ? &entry : nullptr;
}

result<std::string> decompress(const asset_entry& entry) {
    // The buffer is sized from the recorded original size. A stream that fails to decode, or
    // decodes to a different length, is reported as corrupt rather than returned truncated.
    std::string out(entry.original_size, '\0');
    std::size_t out_size = out.size();
    const auto rc = BrotliDecoderDecompress(entry.size, entry.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.original_size)
        return error_info{"corrupt asset " + std::string(entry.key)};
    return out;
}

std::string_view strip_query(std::string_view path) noexcept {
    // Cuts at the first of either character, so "/a.js#x?y" and "/a.js?y#x" both give "/a.js".
    const auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic) noexcept {
    return bytes.substr(0, magic.size()) == magic;
}

using namespace std::string_view_literals;

struct magic_type {
    std::string_view magic;
    std::string_view type;
};

constexpr std::array magic_types{
    magic_type{"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    magic_type{"\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    magic_type{"wOF2"sv, "application/font-woff"sv},
    magic_type{"wOFF"sv, "application/font-woff"sv},
    magic_type{"\0\1\0\0"sv, "application/font-sfnt"sv},
    magic_type{"OTTO"sv, "application/font-sfnt"sv},
    magic_type{"GIF8"sv, "image/gif"sv},
    magic_type{"\xff\xd8\xff"sv, "image/jpeg"sv},
};

struct extension_type {
    std::string_view ext;
    std::string_view type;
};

constexpr std::array extension_types{
    extension_type{".html"sv, "text/html"sv},      extension_type{".js"sv, "text/javascript"sv},
    extension_type{".mjs"sv, "text/javascript"sv}, extension_type{".css"sv, "text/css"sv},
    extension_type{".json"sv, "application/json"sv}, extension_type{".txt"sv, "text/plain"sv},
    extension_type{".ico"sv, "image/vnd.microsoft.icon"sv}, extension_type{".png"sv, "image/png"sv},
    extension_type{".woff"sv, "application/font-woff"sv}, extension_type{".woff2"sv, "application/font-woff"sv},
    extension_type{".ttf"sv, "application/font-sfnt"sv}, extension_type{".svg"sv, "image/svg+xml"sv},
    extension_type{".jpg"sv, "image/jpeg"sv},       extension_type{".jpeg"sv, "image/jpeg"sv},
    extension_type{".gif"sv, "image/gif"sv},        extension_type{".webp"sv, "image/webp"sv},
    extension_type{".wasm"sv, "application/wasm"sv},
};

} // namespace

std::string_view content_type_for(std::string_view key, std::string_view leading_bytes) noexcept {
    // Signatures are tried in table order and the first match wins, so recognised content outranks
    // the extension.
    for (const auto& m : magic_types)
        if (starts_with_bytes(leading_bytes, m.magic)) return m.type;
    const auto slash = key.rfind('/');
    // Only the last path segment is searched for a dot, so "/v1.2/LICENSE" has no extension and
    // gets application/octet-stream, while "/assets/app.min.js" yields ".js". The match is exact
    // and case-sensitive.
    const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const auto ext = name.substr(dot);
        for (const auto& e : extension_types)
            if (e.ext == ext) return e.type;
    }
    return "application/octet-stream";
}

result<served_asset> serve(const asset_table& table, std::string_view request) {
    auto path = strip_query(request);
    // Example: "/settings?tab=2" becomes rel "settings" and the candidates "/settings",
    // "/settings.html", "/settings/index.html" and "/index.html". An empty path or "/" starts at
    // "/index.html".
    std::string rel = (path.empty() || path == "/") ? std::string("index.html")
                                                    : std::string(path.front() == '/' ? path.substr(1) : path);
    const std::array<std::string, 4> candidates{"/" + rel, "/" + rel + ".html", "/" + rel + "/index.html",
                                                std::string("/index.html")};
    const asset_entry* hit = nullptr;
    for (std::size_t i = 0; i < candidates.size() && !hit; ++i) {
        hit = table.find(candidates[i]);
        // Messages are built only when debug logging is on. The first two misses name the next
        // candidate, the third announces the index.html fallback, and a miss on the last candidate
        // logs nothing.
        if (hit || !log::debug_enabled()) continue;
        if (i + 2 < candidates.size())
            log::debug("Asset `" + candidates[i] + "` not found; trying `" + candidates[i + 1] + "`");
        else if (i + 2 == candidates.size())
            log::debug("Asset `" + rel + "` not found; fallback to index.html");
    }
    if (!hit) return error_info{"asset not found: " + std::string(path)};
    auto body = decompress(*hit);
    if (!body) return body.error();
    const auto type = content_type_for(hit->key, std::string_view(body.value()).substr(0, 16));
    return served_asset{std::string(hit->key), std::move(body.value()), type};
}

} // namespace tamsa
