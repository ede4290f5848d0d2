#pragma once
// Request and response as the routes see them: plain values, no sockets and no Beast types,
// so handlers and their tests stay cheap to compile.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tamsa::http {

// Header names compare case-insensitively, as HTTP requires.
struct less_ci {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
    using is_transparent = void;
};
using header_map = std::map<std::string, std::string, less_ci>;

struct request {
    std::string method;        // "GET", "POST", ... upper case as sent
    std::string target;        // raw request target, e.g. "/files/a%20b?x=1"
    std::string path;          // percent-decoded path without the query
    std::string query_string;  // raw text after '?'
    header_map headers;
    std::string body;
    std::string remote_address;

    // Percent-decoded value of the first query parameter called `name`.
    std::optional<std::string> query(std::string_view name) const;
    // Every query parameter, decoded, in the order sent.
    std::vector<std::pair<std::string, std::string>> query_params() const;
    std::string_view header(std::string_view name) const;
    // "http://host:port" this request came in on (Host header; `public_url` wins when set).
    std::string base_url(std::string_view public_url = {}) const;
    // Token from "Authorization: Bearer <token>", empty when absent.
    std::string_view bearer_token() const;

    // Builds a request for tests and in-process callers; splits and decodes the target.
    static request make(std::string method, std::string target, std::string body = {},
                        header_map headers = {});
};

struct response {
    int status = 200;
    header_map headers;
    std::string body;

    response& set(std::string name, std::string value) {
        headers.insert_or_assign(std::move(name), std::move(value));
        return *this;
    }
    std::string_view header(std::string_view name) const;
};

// {"errCode": code, "errMsg": message} with the given status.
response json_error(int status, std::string_view code, std::string_view message);
response json_reply(const nlohmann::json& body, int status = 200);
response text_reply(std::string body, std::string content_type, int status = 200);

// Percent-decoding; '+' becomes a space only when `plus_is_space` (query strings).
// Returns nullopt on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

}  // namespace tamsa::http
