#pragma once
// multipart/form-data bodies (RFC 7578), as browsers send FormData.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa::cloud {

struct form_part {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string_view data;  // points into the body
};

// The boundary from a Content-Type header value; nothing when it is not multipart/form-data.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// Parts in order; nothing when the body is malformed.
std::optional<std::vector<form_part>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace tamsa::cloud
