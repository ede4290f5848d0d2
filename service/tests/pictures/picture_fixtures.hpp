#pragma once
// Pictures for tests, made and read back with libvips. No vips header here: suites outside
// tests/pictures include this without its include directories.
#include <optional>
#include <string>

namespace tamsa::test {

// A w × h RGB gradient encoded as "png", "jpg", "webp" or "gif".
std::string make_picture(const std::string& format, int width, int height);

struct picture_info {
    std::string format;  // "png", "jpg", "webp", "gif"
    int width = 0;
    int height = 0;
};

// nullopt when `bytes` is not a picture libvips reads whole.
std::optional<picture_info> read_picture(const std::string& bytes);

}  // namespace tamsa::test
