#pragma once
// The picture queries the page puts on stored pictures: `x-oss-process=image/<op>/<op>…`, each
// operation `name,param,…`. Understood: `format,<png|jpg|jpeg|webp>`, `resize,h_<n>` and/or
// `w_<n>` (fit inside, never enlarged), `quality,q_<1..100>`.
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::pictures {

enum class picture_format { keep, png, jpeg, webp };

inline constexpr int k_max_resize_side = 4096;

struct picture_ops {
    picture_format format = picture_format::keep;
    int height = 0;    // 0: not limited
    int width = 0;
    int quality = 0;   // 0: the encoder's default

    // The same operations always give the same text; it names the cached result.
    std::string key() const;
};

struct parsed_ops {
    std::optional<picture_ops> ops;
    std::string error;  // the reason for the page when `ops` is empty
};

parsed_ops parse_oss_process(std::string_view text);

}  // namespace tamsa::pictures
