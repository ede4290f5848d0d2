#pragma once
// The picture a question carries (`Plus.imgUrl`). The upstream gets it inline, and only when
// it is the caller's own upload on this service: the upstream is never handed an address to
// fetch, and it could not reach this service's files anyway. Blocking (file reading and
// decoding): run it on the picture threads.
#include <cstddef>
#include <string>
#include <string_view>

namespace tamsa::config {
struct settings;
}

namespace tamsa::chat {

inline constexpr std::size_t k_max_picture_bytes = 8 * 1024 * 1024;

struct inline_picture {
    std::string data_url;  // "data:<type>;base64,…" when accepted
    int width = 0, height = 0;  // of the picture sent
    std::string refusal;   // the page's short reason otherwise
};

// `url` must be `<base_url>/files/AI-Plus/<uid>/…` (or that path alone) and name a PNG, JPEG,
// GIF or WebP file of at most `max_bytes`; `base_url` is the address uploads were given. The
// picture is re-encoded to a size models accept (pictures::picture_for_model).
inline_picture inline_own_picture(const config::settings& s, std::string_view uid, std::string_view base_url,
                                  std::string_view url, std::size_t max_bytes = k_max_picture_bytes);

}  // namespace tamsa::chat
