#pragma once
// JSON from clients: every route parses request bodies here. Nesting is limited because
// copying, printing or comparing a deeply nested value recurses and could exhaust the stack.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamsa::http {

inline constexpr int max_json_depth = 64;

// nullopt for invalid JSON, nesting deeper than `max_depth`, or invalid UTF-8 in strings.
std::optional<nlohmann::json> parse_client_json(std::string_view text, int max_depth = max_json_depth);

// The string member `name` of a client's JSON object; empty when `j` is no object, the member
// is absent or no string, or it is longer than `max` bytes.
std::string text_field(const nlohmann::json& j, const char* name, std::size_t max = std::string::npos);

}  // namespace tamsa::http
