#include "pictures/picture_work.hpp"

#include <iostream>
#include <memory>
#include <mutex>

#include <vips/vips.h>

namespace tamsa::pictures {

namespace {

bool start_vips() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = vips_init("tamsa-service") == 0;
        if (!ready) {
            std::cerr << "tamsa-service: libvips failed to start: " << vips_error_buffer() << "\n";
            return;
        }
        // Jobs already run side by side on the picture threads; one vips worker each keeps a
        // burst of thumbnails from taking every core.
        vips_concurrency_set(1);
        // Every result is kept on disk; vips's own cache of operations would only hold memory.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Only the loaders called below are wanted; this keeps the delegating ones (ImageMagick
        // and the like) out of reach should a path ever lead to them.
        vips_block_untrusted_set(TRUE);
    });
    return ready;
}

struct unref {
    void operator()(VipsImage* p) const { g_object_unref(p); }
};
using image_ptr = std::unique_ptr<VipsImage, unref>;

// Frees vips's per-thread buffers when a job ends, and its error text with it.
struct job_scope {
    ~job_scope() {
        vips_error_clear();
        vips_thread_shutdown();
    }
};

image_ptr load(std::string_view bytes, picture_type type) {
    // Sequential: pixels stream through once, so a picture is never held whole. Failing on
    // errors turns a truncated file into a refusal instead of a half-grey picture.
    using loader = int (*)(void*, std::size_t, VipsImage**, ...);
    loader load_buffer = type == picture_type::png    ? vips_pngload_buffer
                         : type == picture_type::jpeg ? vips_jpegload_buffer
                         : type == picture_type::webp ? vips_webpload_buffer
                                                      : vips_gifload_buffer;
    VipsImage* out = nullptr;
    int rc = load_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                         "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
    if (rc != 0) return nullptr;
    return image_ptr(out);
}

rendered refused(std::string why) {
    rendered r;
    r.error = std::move(why);
    return r;
}

}  // namespace

picture_type sniff_picture(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return picture_type::png;
    if (head.starts_with("\xFF\xD8\xFF")) return picture_type::jpeg;
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return picture_type::gif;
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return picture_type::webp;
    return picture_type::unknown;
}

picture_format natural_format(picture_type t) {
    switch (t) {
        case picture_type::jpeg: return picture_format::jpeg;
        case picture_type::webp: return picture_format::webp;
        default: return picture_format::png;
    }
}

std::string_view content_type_of(picture_format f) {
    switch (f) {
        case picture_format::jpeg: return "image/jpeg";
        case picture_format::webp: return "image/webp";
        default: return "image/png";
    }
}

std::string_view extension_of(picture_format f) {
    switch (f) {
        case picture_format::jpeg: return ".jpg";
        case picture_format::webp: return ".webp";
        default: return ".png";
    }
}

rendered render_picture(std::string_view bytes, const picture_ops& ops, std::int64_t max_pixels) {
    const picture_type type = sniff_picture(bytes);
    if (type == picture_type::unknown) return refused("图片格式不支持");
    if (!start_vips()) return refused("图片处理不可用");
    job_scope scope;

    image_ptr img = load(bytes, type);
    if (!img) return refused("图片无法读取");
    const std::int64_t pixels = std::int64_t{vips_image_get_width(img.get())} * vips_image_get_height(img.get());
    if (pixels > max_pixels) {
        auto r = refused("图片分辨率超出限制（最多 " + std::to_string(max_pixels) + " 像素）");
        r.too_many_pixels = true;
        return r;
    }

    if (ops.width || ops.height) {
        VipsImage* out = nullptr;
        const int w = ops.width ? ops.width : VIPS_MAX_COORD;
        const int h = ops.height ? ops.height : VIPS_MAX_COORD;
        if (vips_thumbnail_image(img.get(), &out, w, "height", h, "size", VIPS_SIZE_DOWN, nullptr) != 0)
            return refused("图片无法读取");
        img.reset(out);
    }

    const picture_format format = ops.format == picture_format::keep ? natural_format(type) : ops.format;
    if (format == picture_format::jpeg && vips_image_hasalpha(img.get())) {
        VipsImage* out = nullptr;
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        int rc = vips_flatten(img.get(), &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (rc != 0) return refused("图片无法读取");
        img.reset(out);
    }

    // Encoding pulls the pixels through the pipeline: decoding errors surface here.
    void* buf = nullptr;
    std::size_t len = 0;
    const int q = ops.quality ? ops.quality : 80;
    int rc = -1;
    switch (format) {
        case picture_format::webp:
            rc = vips_webpsave_buffer(img.get(), &buf, &len, "Q", q, "strip", TRUE, nullptr);
            break;
        case picture_format::jpeg:
            rc = vips_jpegsave_buffer(img.get(), &buf, &len, "Q", q, "strip", TRUE, nullptr);
            break;
        default:
            rc = vips_pngsave_buffer(img.get(), &buf, &len, "strip", TRUE, nullptr);
            break;
    }
    if (rc != 0) {
        g_free(buf);
        return refused("图片无法读取");
    }
    rendered r;
    r.content_type = content_type_of(format);
    r.bytes.assign(static_cast<const char*>(buf), len);
    g_free(buf);
    r.width = vips_image_get_width(img.get());
    r.height = vips_image_get_height(img.get());
    return r;
}

rendered picture_for_model(std::string_view bytes) {
    picture_ops ops;
    ops.format = sniff_picture(bytes) == picture_type::jpeg ? picture_format::jpeg : picture_format::png;
    ops.width = ops.height = k_model_picture_side;
    ops.quality = 85;
    return render_picture(bytes, ops);
}

}  // namespace tamsa::pictures
