/*
 * Builds test pictures in memory with libvips and reads encoded bytes back into a short format
 * name and a size. make_picture makes an image whose pixels hold their own x and y coordinates,
 * appends a constant third band of 90, casts it to 8-bit and encodes it with the saver that the
 * format string selects. read_picture loads from a buffer that must decode without errors, then
 * averages every pixel to force a full decode, and maps the loader's name to a short format. Both
 * functions call start first. The image holder releases each VipsImage when it leaves scope, so
 * every throw path still frees what was made.
 */
#include "pictures/picture_fixtures.hpp"

#include <stdexcept>

#include <vips/vips.h>

namespace tamsa::test {

namespace {

void start() {
    // Runs before every make and read, so callers need no setup of their own; a nonzero return
    // becomes an exception.
    if (vips_init("tamsa-service-tests") != 0) throw std::runtime_error("libvips failed to start");
}

// Owns one VipsImage reference and drops it on destruction; libvips writes its outputs into p, so
// whatever was made before a failure is still freed.
struct image {
    VipsImage* p = nullptr;
    ~image() {
        if (p) g_object_unref(p);
    }
};

}  // namespace

std::string make_picture(const std::string& format, int width, int height) {
    start();
    image xy, rgb, pixels;
    // The || chain stops at the first failing step, and libvips leaves that step's message in its
    // error buffer, which becomes the exception text.
    if (vips_xyz(&xy.p, width, height, nullptr) || vips_bandjoin_const1(xy.p, &rgb.p, 90.0, nullptr) ||
        vips_cast_uchar(rgb.p, &pixels.p, nullptr))
        throw std::runtime_error(vips_error_buffer());
    void* buf = nullptr;
    std::size_t len = 0;
    // Any other format string yields -1 and throws like a failed save; "jpg" is the one short name
    // that does not match its saver's name.
    int rc = format == "png"    ? vips_pngsave_buffer(pixels.p, &buf, &len, nullptr)
             : format == "jpg"  ? vips_jpegsave_buffer(pixels.p, &buf, &len, nullptr)
             : format == "webp" ? vips_webpsave_buffer(pixels.p, &buf, &len, nullptr)
             : format == "gif"  ? vips_gifsave_buffer(pixels.p, &buf, &len, nullptr)
                                : -1;
    if (rc != 0) throw std::runtime_error("cannot write a " + format + " picture: " + vips_error_buffer());
    // Copy the bytes out before g_free releases the buffer that libvips allocated.
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

std::optional<picture_info> read_picture(const std::string& bytes) {
    start();
    image img;
    img.p = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
    if (!img.p) {
        // The error buffer accumulates, so clearing it keeps this failure's text out of a later
        // error message.
        vips_error_clear();
        return std::nullopt;
    }
    // Decode every pixel, so a truncated picture does not pass on its header alone.
    double mean = 0;
    if (vips_avg(img.p, &mean, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const char* loader = nullptr;
    // The loader name is checked by prefix, so a loader called, say, pngload_buffer maps to "png"
    // and jpeg loaders map to "jpg"; any other loader's name is returned unchanged.
    if (vips_image_get_string(img.p, "vips-loader", &loader) != 0) return std::nullopt;
    std::string name = loader;
    picture_info info;
    info.format = name.starts_with("png") ? "png" : name.starts_with("jpeg") ? "jpg" : name.starts_with("webp") ? "webp"
                  : name.starts_with("gif") ? "gif" : name;
    info.width = vips_image_get_width(img.p);
    info.height = vips_image_get_height(img.p);
    return info;
}

}  // namespace tamsa::test
