/*
 * Splits page addresses and resolves references against a page, both with curl's URL parser, so
 * the address checked is the one curl later requests. Each function makes its own handle with
 * new_url, and part copies one component out of it.
 */
#include "documents/page_address.hpp"

#include <curl/curl.h>

#include <memory>

#include "util/text.hpp"

namespace tamsa::documents {

namespace {

using url_handle = std::unique_ptr<CURLU, void (*)(CURLU*)>;

url_handle new_url() { return {curl_url(), curl_url_cleanup}; }

// Nothing when curl fails or lacks the part; curl's buffer is freed once it is copied.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out{text};
    curl_free(text);
    return out;
}

bool web_scheme(std::string_view s) { return s == "http" || s == "https"; }

}  // namespace

std::optional<address_parts> split_address(std::string_view url) {
    if (url.empty() || url.size() > 8192) return std::nullopt;
    auto u = new_url();
    std::string text{url};
    // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the caller can refuse a non-web scheme
    // itself.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    // CURLU_DEFAULT_PORT fills in the scheme's port when none is written, e.g. 443 for https.
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto full = part(u.get(), CURLUPART_URL);
    if (!scheme || !host || !port || !full || host->empty()) return std::nullopt;
    address_parts p;
    p.url = *full;
    p.scheme = util::ascii_lower(*scheme);
    p.host = *host;
    // "[::1]" becomes "::1".
    if (p.host.size() > 2 && p.host.front() == '[') p.host = p.host.substr(1, p.host.size() - 2);
    p.port = std::stol(*port);
    p.credentials = part(u.get(), CURLUPART_USER).has_value() || part(u.get(), CURLUPART_PASSWORD).has_value();
    return p;
}

std::optional<std::string> resolve_address(std::string_view base, std::string_view ref) {
    auto u = new_url();
    std::string b{base}, r{util::trim(ref, " \t\r\n")};
    // The base is set first; setting the reference on the same handle then resolves it against the
    // base, so "/favicon.ico" replaces the page's path and query.
    if (!u || r.empty() || curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    if (!scheme || !web_scheme(util::ascii_lower(*scheme))) return std::nullopt;
    return part(u.get(), CURLUPART_URL);
}

std::optional<std::string> site_favicon(std::string_view page_url) { return resolve_address(page_url, "/favicon.ico"); }

}  // namespace tamsa::documents
