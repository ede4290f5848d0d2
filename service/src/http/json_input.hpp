#pragma once
// JSON from clients: every route parses request bodies here. Nesting is limited because
// copying, printing or comparing a deeply nested value recurses and could exhaust the stack.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamsa::http {

inline constexpr int max_json_depth = 64;

// nullopt for invalid JSON, nesting deeper than `max_depth`, or invalid UTF-8 in strings.
std::optional<nlohmann::json> parse_client_json(std::string_view text, int max_depth = max_json_depth);

}  // namespace tamsa::http
