/*
 * Fetches a page hop by hop. fetch_page splits each address, resolves its host, checks every
 * result against the policy, then fetch_hop makes one request pinned to the first checked address.
 * curl follows no redirect; fetch_page takes the Location and loops, so every hop passes the same
 * checks. A per-hop transfer is shared with both curl callbacks: on_data collects the body under
 * the byte cap, and on_open_socket checks each address curl connects to. One deadline covers all
 * hops.
 */
#include "documents/page_fetcher.hpp"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <vector>

#include "documents/page_address.hpp"

namespace tamsa::documents {

namespace {

using clock = std::chrono::steady_clock;

// Every address the host resolves to; nothing when it does not resolve.
std::optional<std::vector<ip_address>> resolve(const std::string& host) {
    if (auto literal = ip_address::parse(host)) return std::vector{*literal};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::vector<ip_address> out;
    for (auto* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        // Each result is turned back into numeric text so that ip_address::parse sees it as it
        // would a literal. Results it cannot parse are skipped, and if none remain the host counts
        // as unresolved.
        if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            if (auto ip = ip_address::parse(text)) out.push_back(*ip);
    }
    freeaddrinfo(found);
    if (out.empty()) return std::nullopt;
    return out;
}

struct transfer {
    const address_policy* policy;
    std::size_t max_bytes;
    std::string body;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<transfer*>(user);
    // A chunk that would take the body past max_bytes is refused whole: with 4,990,000 bytes held
    // and a cap of 5,000,000, a 16,384-byte chunk ends the transfer.
    if (t->body.size() + size * n > t->max_bytes) {
        t->too_large = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, size * n);
    return size * n;
}

// Last line of defence: whatever curl is about to connect to passes the rules too.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* a) {
    auto* t = static_cast<transfer*>(user);
    char text[NI_MAXHOST];
    if (getnameinfo(&a->addr, a->addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return CURL_SOCKET_BAD;
    auto ip = ip_address::parse(text);
    if (!ip || !t->policy->permits(*ip)) return CURL_SOCKET_BAD;
    return ::socket(a->family, a->socktype, a->protocol);
}

struct hop_result {
    long status = 0;
    std::string location;  // absolute, for a redirect
    std::string content_type;
    bool ok = false;
};

hop_result fetch_hop(const address_parts& target, const ip_address& checked, transfer& t,
                     std::chrono::milliseconds connect, std::chrono::milliseconds left) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl{curl_easy_init(), curl_easy_cleanup};
    hop_result r;
    if (!curl) return r;
    CURL* c = curl.get();
    // The name is pinned to the address that was checked; a literal address needs no pin.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolve_list{nullptr, curl_slist_free_all};
    // CURLOPT_RESOLVE entries read "host:port:address", with an IPv6 address in brackets.
    // resolve_list keeps the list alive past curl_easy_perform.
    if (!ip_address::parse(target.host)) {
        std::string pin = target.host + ":" + std::to_string(target.port) + ":" +
                          (checked.v6 ? "[" + checked.to_string() + "]" : checked.to_string());
        resolve_list.reset(curl_slist_append(nullptr, pin.c_str()));
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_list.get());
    }
    curl_easy_setopt(c, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects go back to fetch_page, which checks the new address before it is requested.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // curl can refuse early when the server announces a larger body; on_data still caps what
    // arrives.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // the size cap counts the decoded bytes
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; TamsaAI page reader)");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    // An HTTP error status still completes the transfer. Only a transport failure, the write cap
    // or a refused socket fail it here.
    if (curl_easy_perform(c) != CURLE_OK) return r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* text = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text) r.location = text;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text) r.content_type = text;
    r.ok = true;
    return r;
}

}  // namespace

std::variant<fetched_page, fetch_failure> fetch_page(const std::string& url, const address_policy& policy,
                                                     const fetch_limits& limits) {
    // The function-local static initialises curl once, on the first call. A failed init is
    // remembered, and every later call fails too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) return fetch_failure::failed;
    const auto deadline = clock::now() + limits.total;
    std::string next = url;
    // hop runs from 0 to max_redirects, so 5 allows 6 requests; a sixth redirect leaves the loop
    // as failed.
    for (int hop = 0; hop <= limits.max_redirects; ++hop) {
        auto target = split_address(next);
        if (!target || (target->scheme != "http" && target->scheme != "https") || target->credentials)
            return fetch_failure::unsupported_address;
        auto addresses = resolve(target->host);
        if (!addresses) return fetch_failure::failed;
        // One refused address refuses the name: which one the connection would take is not ours to pick.
        for (const auto& a : *addresses)
            if (!policy.permits(a)) return fetch_failure::unsupported_address;

        // Whatever remains of the shared deadline becomes this hop's whole time-out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return fetch_failure::failed;
        transfer t{&policy, limits.max_bytes, {}, false};
        auto r = fetch_hop(*target, addresses->front(), t, limits.connect, left);
        if (!r.ok || t.too_large) return fetch_failure::failed;
        // A 3xx without a Location is not followed; it reaches the status check below and fails.
        if (r.status >= 300 && r.status < 400 && !r.location.empty()) {
            next = r.location;
            continue;
        }
        if (r.status < 200 || r.status >= 300) return fetch_failure::failed;
        return fetched_page{target->url, r.content_type, std::move(t.body)};
    }
    return fetch_failure::failed;
}

}  // namespace tamsa::documents
