#pragma once
// Who is asking: both routes need a signed-in user, named by the header X-Request-paramsx
// ({"uid", "token"}: the uid and its sign-in token), plus the check value of each route.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tamsa {
struct app_context;
namespace http {
struct request;
}
}  // namespace tamsa

namespace tamsa::documents {

struct caller {
    std::string uid;
    nlohmann::json params;  // the header's object, over which X-Request-Idx is computed
};

// The caller when the header's token is a live sign-in of the header's uid.
std::optional<caller> signed_in_caller(const app_context& ctx, const http::request& q);

// /get_docs: the query's `token` is "<pair token>ο<pair num>ο<uid>"; the pair must be valid and
// both the triple's and the query's uid must be the caller's.
bool page_request_valid(const app_context& ctx, const http::request& q, const caller& who);

// /uploadDoc: X-Request-Idx over the members of the identity header.
bool upload_request_valid(const app_context& ctx, const http::request& q, const caller& who);

}  // namespace tamsa::documents
