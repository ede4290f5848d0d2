#pragma once
// The check values a chat, search or suggestion request must carry. Each returns an empty
// string when the request passes, else a short reason for the page.
#include <string>
#include <string_view>

namespace tamsa {
namespace config {
struct settings;
}
namespace http {
struct request;
}
}  // namespace tamsa

namespace tamsa::chat {

// /ai and /search: the request token pair from the body and the x-scf-vx header over the body.
std::string check_stream_request(const config::settings& s, const http::request& q, std::string_view num,
                                 std::string_view token);

// /lenovo: the X-Request-Idx header over the query parameters.
std::string check_tool_request(const config::settings& s, const http::request& q);

}  // namespace tamsa::chat
