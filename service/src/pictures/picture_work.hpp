#pragma once
// Decoding, scaling and encoding of stored pictures with libvips. Blocking and CPU-bound: call
// it on the picture threads (picture_threads), never on an event loop.
#include <cstdint>
#include <string>
#include <string_view>

#include "pictures/oss_process.hpp"

namespace tamsa::pictures {

// The picture tool's own limit on width × height.
inline constexpr std::int64_t k_max_picture_pixels = 13'000'000;

enum class picture_type { unknown, png, jpeg, webp, gif };

// By the first bytes: a file's name was chosen by its uploader.
picture_type sniff_picture(std::string_view head);

// The format a picture keeps when none is asked for (GIF becomes PNG).
picture_format natural_format(picture_type t);
std::string_view content_type_of(picture_format f);  // for keep: PNG's
std::string_view extension_of(picture_format f);     // ".png", ".jpg", ".webp"

struct rendered {
    std::string bytes;         // the encoded result; empty when refused
    std::string content_type;  // "image/webp", ...
    int width = 0, height = 0; // of the result
    bool too_many_pixels = false;  // refused from the header alone
    std::string error;         // why it was refused, for the page
};

// Applies `ops` to a PNG, JPEG, WebP or GIF picture (the first frame). A picture over
// `max_pixels` is refused from its header, before any pixel is decoded; a truncated or
// corrupt one is refused instead of being shown half grey.
rendered render_picture(std::string_view bytes, const picture_ops& ops,
                        std::int64_t max_pixels = k_max_picture_pixels);

// What a model is given: at most 2048 px on the longest side, JPEG for photographs and PNG for
// everything else (WebP and GIF are not taken by every model), without metadata.
inline constexpr int k_model_picture_side = 2048;
rendered picture_for_model(std::string_view bytes);

}  // namespace tamsa::pictures
