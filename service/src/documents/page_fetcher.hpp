#pragma once
// Fetches a page a user linked to, under the address rules: every hop's host is resolved here,
// checked, and connected to at exactly the checked address. Blocking: run it on a pool thread.
#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include "documents/address_rules.hpp"

namespace tamsa::documents {

struct fetch_limits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds total{15000};  // every hop together; the page gives up after 20 s
    std::size_t max_bytes = 5'000'000;
    int max_redirects = 5;
};

struct fetched_page {
    std::string url;           // after redirects
    std::string content_type;  // as the server sent it
    std::string body;
};

enum class fetch_failure {
    unsupported_address,  // not http(s), credentials, no host, or an address the rules refuse
    failed,               // network error, time-out, error status, too large, too many redirects
};

std::variant<fetched_page, fetch_failure> fetch_page(const std::string& url, const address_policy& policy,
                                                     const fetch_limits& limits = {});

}  // namespace tamsa::documents
