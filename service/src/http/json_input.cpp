#include "http/json_input.hpp"

namespace tamsa::http {

std::optional<nlohmann::json> parse_client_json(std::string_view text, int max_depth) {
    // Cheap pre-check so the parser never builds a deep tree at all.
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_depth) return std::nullopt;
        } else if (c == ']' || c == '}') {
            if (--depth < 0) return std::nullopt;  // unbalanced: invalid anyway
        }
    }
    try {
        // The parser refuses ill-formed UTF-8 (and lone surrogate escapes) itself, so what it
        // returns can be dumped later without a check here.
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string text_field(const nlohmann::json& j, const char* name, std::size_t max) {
    if (!j.is_object()) return {};
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return {};
    const auto& s = it->get_ref<const std::string&>();
    return s.size() > max ? std::string{} : s;
}

}  // namespace tamsa::http
