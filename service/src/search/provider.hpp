#pragma once
// The web search provider: a SearxNG-compatible engine at the operator's `search.url`
// (TAMSA_SEARCH_URL), asked `GET <base>/search?q=…&format=json` (and `&categories=images`
// for pictures). Calls run on the search module's own threads with connect and total time
// limits; the event loop only awaits them.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tamsa::config {
struct settings;
}

namespace tamsa {
struct app_context;
}

namespace tamsa::search {

struct web_result {
    std::string url;
    std::string title;
    std::string content;  // the engine's snippet
};

enum class category { web, images };

struct provider_answer {
    std::vector<web_result> results;   // web search
    std::vector<std::string> images;   // picture search: http(s) addresses
    std::string failure;               // why there is nothing, for the page; empty on success
    bool rate_limited = false;         // the caller asked too often (the page's "429")
};

inline constexpr std::size_t k_max_web_results = 8;
inline constexpr std::size_t k_max_images = 12;
// Queries longer than this many characters are refused (the page allows 100).
inline constexpr std::size_t k_max_query_chars = 500;

// The provider's reply text as results: at most k_max_web_results / k_max_images, only http(s)
// addresses, without duplicates. A reply that is not the engine's JSON sets `failure`.
provider_answer read_provider_reply(std::string_view body, category c);

struct provider_limits {
    std::chrono::milliseconds connect{3'000};
    std::chrono::milliseconds total{10'000};
    std::size_t max_bytes = 2 * 1024 * 1024;
};

// One blocking call to the provider at `base_url`.
provider_answer ask_provider(const std::string& base_url, std::string_view query, category c,
                             const provider_limits& limits);

// Provider calls of the whole service: its threads, a cap on calls at once and a limit of calls
// per client address and minute.
class search_service {
public:
    // `shared`: the service whose database keeps the per-caller limit, so that it holds across
    // instances on PostgreSQL (used on its database thread).
    search_service(const config::settings& s, provider_limits limits = {}, int per_minute = 30,
                   const app_context* shared = nullptr);
    ~search_service();

    bool configured() const { return !m_base_url.empty(); }

    // Results for `query`, or the reason there are none. `client` is the caller's address.
    boost::asio::awaitable<provider_answer> find(std::string client, std::string query, category c);

private:
    struct impl;
    std::string m_base_url;
    provider_limits m_limits;
    std::unique_ptr<impl> m_impl;
};

}  // namespace tamsa::search
