#pragma once
// Page addresses as the reader needs them: split into parts, and relative references (a
// redirect's Location, an icon's href) resolved against the page.
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::documents {

struct address_parts {
    std::string url;     // normalised, as curl will request it
    std::string scheme;  // lower case
    std::string host;    // without brackets for IPv6 literals
    long port = 0;
    bool credentials = false;  // user name or password present
};

std::optional<address_parts> split_address(std::string_view url);
// `ref` resolved against `base`; nothing when the result is not an http(s) address.
std::optional<std::string> resolve_address(std::string_view base, std::string_view ref);
// "<scheme>://<host>[:port]/favicon.ico" of the page's site.
std::optional<std::string> site_favicon(std::string_view page_url);

}  // namespace tamsa::documents
