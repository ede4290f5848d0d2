/*
 * Parses the x-oss-process query into picture_ops, or refuses it with a reason for the page. The
 * text is split on '/' into operations and each operation on ',' into a name and its parameters.
 * Each kind of operation may appear at most once. picture_ops::key then turns accepted operations
 * into the stable name under which the result is cached.
 */
#include "pictures/oss_process.hpp"

#include <charconv>
#include <vector>

namespace tamsa::pictures {

namespace {

// Empty pieces are kept: "a//b" gives "a", "" and "b", and "" gives a single empty piece. So the
// result is never empty, and callers can read front() without a check.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        auto at = text.find(sep, pos);
        out.push_back(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
        if (at == std::string_view::npos) return out;
        pos = at + 1;
    }
}

// "h_160" with prefix "h_" → 160 when within [lo, hi].
std::optional<int> number_param(std::string_view param, std::string_view prefix, int lo, int hi) {
    // from_chars must consume the whole rest of the text, so "h_160px", "h_" and "h_+5" are
    // refused. Out-of-range numbers fail through ec. "h_-5" parses, but it fails the lower bound.
    if (!param.starts_with(prefix)) return std::nullopt;
    param.remove_prefix(prefix.size());
    int n = 0;
    auto [end, ec] = std::from_chars(param.data(), param.data() + param.size(), n);
    if (ec != std::errc{} || end != param.data() + param.size() || param.empty() || n < lo || n > hi)
        return std::nullopt;
    return n;
}

// The operation as the refusal quotes it: printable ASCII only, so the reply stays valid UTF-8
// whatever the query held.
std::string printable(std::string_view op) {
    std::string out;
    // Only the first 40 bytes are kept. Each byte outside 0x20..0x7e, including every byte of a
    // multibyte character, becomes '?'.
    for (char c : op.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

std::string_view format_name(picture_format f) {
    switch (f) {
        case picture_format::png: return "png";
        case picture_format::jpeg: return "jpg";
        case picture_format::webp: return "webp";
        // keep falls through to "keep". variants resolves keep to a concrete format before asking
        // for a key.
        case picture_format::keep: break;
    }
    return "keep";
}

}  // namespace

// The parts come in a fixed order (format, h, w, q) and zero values are left out. A JPEG with
// width 300 and quality 80 gives "jpg-w300-q80", whether the query said jpg or jpeg and in
// whatever order it gave them.
std::string picture_ops::key() const {
    std::string k{format_name(format)};
    if (height) k += "-h" + std::to_string(height);
    if (width) k += "-w" + std::to_string(width);
    if (quality) k += "-q" + std::to_string(quality);
    return k;
}

parsed_ops parse_oss_process(std::string_view text) {
    auto refuse = [](std::string why) { return parsed_ops{std::nullopt, std::move(why)}; };
    // The 256-byte limit counts the "image/" prefix.
    if (text.size() > 256) return refuse("图片处理参数过长");
    if (!text.starts_with("image/")) return refuse("图片处理参数必须以 image/ 开头");
    text.remove_prefix(6);
    // A trailing '/' leaves an empty operation, which is refused as unsupported.
    if (text.empty()) return refuse("缺少图片处理操作");

    picture_ops ops;
    bool seen_format = false, seen_resize = false, seen_quality = false;
    for (auto op : split(text, '/')) {
        auto parts = split(op, ',');
        std::string_view name = parts.front();
        const std::string shown = printable(op);
        if (name == "format") {
            // A second format operation is refused even when it names the same format.
            if (seen_format || parts.size() != 2) return refuse("图片格式参数无效：" + shown);
            auto f = parts[1];
            if (f == "png") ops.format = picture_format::png;
            else if (f == "jpg" || f == "jpeg") ops.format = picture_format::jpeg;
            else if (f == "webp") ops.format = picture_format::webp;
            else return refuse("不支持的图片格式：" + shown);
            seen_format = true;
        } else if (name == "resize") {
            if (seen_resize || parts.size() < 2 || parts.size() > 3) return refuse("缩放参数无效：" + shown);
            for (std::size_t i = 1; i < parts.size(); ++i) {
                // A repeated h_ fails the !ops.height test, then fails as w_, and is refused. For
                // example, "resize,w_300,h_200" sets width 300 and height 200, while
                // "resize,h_1,h_2" is refused.
                if (auto h = number_param(parts[i], "h_", 1, k_max_resize_side); h && !ops.height) ops.height = *h;
                else if (auto w = number_param(parts[i], "w_", 1, k_max_resize_side); w && !ops.width) ops.width = *w;
                else return refuse("缩放参数无效：" + shown);
            }
            seen_resize = true;
        } else if (name == "quality") {
            auto q = parts.size() == 2 ? number_param(parts[1], "q_", 1, 100) : std::nullopt;
            if (seen_quality || !q) return refuse("质量参数无效：" + shown);
            ops.quality = *q;
            seen_quality = true;
        } else {
            return refuse("不支持的图片处理：" + shown);
        }
    }
    // On success the error text is empty.
    return {ops, {}};
}

}  // namespace tamsa::pictures
