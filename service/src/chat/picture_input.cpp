#include "chat/picture_input.hpp"

#include <filesystem>
#include <fstream>

#include "cloud/file_storage.hpp"
#include "pictures/picture_work.hpp"
#include "util/encoding.hpp"

namespace tamsa::chat {

namespace {

constexpr const char* k_bad_address = "图片地址无效";

}  // namespace

inline_picture inline_own_picture(const config::settings& s, std::string_view uid, std::string_view base_url,
                                  std::string_view url, std::size_t max_bytes) {
    inline_picture out;
    std::string_view path = url;
    if (!base_url.empty() && path.starts_with(base_url)) path.remove_prefix(base_url.size());
    if (uid.empty() || !path.starts_with("/files/")) {
        out.refusal = k_bad_address;
        return out;
    }
    // Confined to the caller's folder; dot segments and encoded ones are refused there.
    auto file = cloud::stored_file_for_url(s, uid, path);
    if (!file) {
        out.refusal = k_bad_address;
        return out;
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(*file, ec);
    if (ec) {
        out.refusal = k_bad_address;
        return out;
    }
    if (size > max_bytes) {
        out.refusal = "图片过大（最大 " + std::to_string(max_bytes / (1024 * 1024)) + " MB）";
        return out;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string bytes(size, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        out.refusal = k_bad_address;
        return out;
    }
    if (pictures::sniff_picture(bytes) == pictures::picture_type::unknown) {
        out.refusal = "图片格式不支持";
        return out;
    }
    auto pic = pictures::picture_for_model(bytes);
    if (pic.bytes.empty()) {
        out.refusal = pic.too_many_pixels ? "图片分辨率超出限制" : "图片无法读取";
        return out;
    }
    out.data_url = "data:" + pic.content_type + ";base64," + util::to_base64(pic.bytes);
    out.width = pic.width;
    out.height = pic.height;
    return out;
}

}  // namespace tamsa::chat
