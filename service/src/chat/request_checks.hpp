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
namespace sessions {
class token_store;
}
}  // namespace tamsa

namespace tamsa::chat {

// /ai and /search, before the body is parsed: the x-scf-vx header over the exact body text.
std::string check_stream_signature(const config::settings& s, const http::request& q);
// /ai and /search, once parsed: the request token pair from the body.
std::string check_stream_tokens(const config::settings& s, std::string_view num, std::string_view token);

// /lenovo: the X-Request-Idx header over the query parameters.
std::string check_tool_request(const config::settings& s, const http::request& q);

// Whether the body's `user` has the shape "<token>_<uid>" at all; a guest's does not, and needs
// no token lookup.
bool names_sign_in(std::string_view user);
// The uid of the body's `user` ("<token>_<uid>") only when that token is a live sign-in of that
// uid; empty otherwise (a guest's request).
std::string trusted_uid(const sessions::token_store& tokens, std::string_view user);

}  // namespace tamsa::chat
