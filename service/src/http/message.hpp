#pragma once
// Request and response as the routes see them: plain values, no sockets and no Beast types,
// so handlers and their tests stay cheap to compile.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tamsa::storage {
class error;
}

namespace tamsa::http {

// Header names compare case-insensitively, as HTTP requires.
struct less_ci {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
    using is_transparent = void;
};
using header_map = std::map<std::string, std::string, less_ci>;

// Who a request's token belonged to when it was looked up (sessions::token_store::caller), kept
// with the request so that a route's body limit and its handler share one lookup.
struct caller_lookup {
    std::optional<std::string> uid;  // nothing: a guest
    std::int64_t expires_ms = 0;     // the token's expiry, when uid is set
    std::uint64_t revocations = 0;   // the token store's revocation count at the lookup
};

struct request {
    std::string method;        // "GET", "POST", ... upper case as sent
    std::string target;        // raw request target, e.g. "/files/a%20b?x=1"
    std::string path;          // percent-decoded path without the query
    std::string query_string;  // raw text after '?'
    header_map headers;
    std::string body;
    std::string remote_address;
    // Filled by the token store on the first lookup; never from the wire.
    mutable std::optional<caller_lookup> caller;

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
// The service's own failures: 503 `busy` (try again soon) and 500 `internal` (no details sent).
response busy_error();
// 503 for a busy or unreachable database, 500 for any other storage failure.
response storage_failure(const storage::error& e);
response internal_error();
// {"result": body}: how the cloud kit carries the answer of the database and of cloud functions.
response result_reply(const nlohmann::json& body);

// What a step of a handler gives back when the request may be wrong: the value it produced,
// or the reply refusing the request. Handlers return refusals as values; an exception means
// the service failed, never that the request did.
template <class T>
class checked {
public:
    checked(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    checked(response refusal) : m_v(std::in_place_index<1>, std::move(refusal)) {}

    explicit operator bool() const { return m_v.index() == 0; }
    T& operator*() { return std::get<0>(m_v); }
    const T& operator*() const { return std::get<0>(m_v); }
    T* operator->() { return &std::get<0>(m_v); }
    const T* operator->() const { return &std::get<0>(m_v); }
    response& refusal() { return std::get<1>(m_v); }

private:
    std::variant<T, response> m_v;
};

// Percent-decoding; '+' becomes a space only when `plus_is_space` (query strings).
// Returns nullopt on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);
// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX, upper-case hex as RFC 3986
// recommends.
std::string percent_encode(std::string_view text);
// "a=1&b=2" (a query string, or a form body as browsers post it) as decoded pairs in the order
// sent; empty parts and parts with a broken escape are left out, a part without '=' has an
// empty value.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text);

}  // namespace tamsa::http
