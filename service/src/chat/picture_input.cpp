#include "chat/picture_input.hpp"

#include <filesystem>
#include <fstream>

#include "cloud/file_storage.hpp"
#include "util/encoding.hpp"

namespace tamsa::chat {

namespace {

constexpr const char* k_bad_address = "图片地址无效";

// Type by the file's first bytes: the name was chosen by the uploader.
std::string_view sniff_image_type(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
    return {};
}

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
    auto type = sniff_image_type(bytes);
    if (type.empty()) {
        out.refusal = "图片格式不支持";
        return out;
    }
    out.data_url = "data:" + std::string(type) + ";base64," + util::to_base64(bytes);
    return out;
}

}  // namespace tamsa::chat
