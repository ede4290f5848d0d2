#pragma once
// JSON as the service writes it: compact, and invalid UTF-8 replaced (U+FFFD) rather than
// thrown, since stored documents and error texts may carry what a client sent.
#include <string>

#include <nlohmann/json.hpp>

namespace tamsa::util {

inline std::string json_text(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tamsa::util
