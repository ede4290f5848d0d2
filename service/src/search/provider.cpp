/*
 * Asks the search engine over HTTP with libcurl and turns its JSON reply into a short,
 * deduplicated list of web results or picture addresses. search_service::find is the entry point.
 * It first counts the call against a cap on calls at once, then charges the client's per-minute
 * limit, and only then hands ask_provider to the service's own two threads. ask_provider streams
 * the body through collect under a byte cap and maps timeouts, transport errors and HTTP status
 * into a failure message before read_provider_reply parses it.
 */
#include "search/provider.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "accounts/attempt_limiter.hpp"
#include "config/settings.hpp"
#include "util/clock.hpp"
#include "util/offload.hpp"
#include "util/on_database.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tamsa::search {

namespace {

// With eight calls in flight, a ninth is refused as rate-limited rather than queued.
constexpr int k_max_calls_at_once = 8;

// Only absolute http(s) addresses of at most 2048 bytes with no whitespace pass; an empty string
// fails the prefix test.
bool web_address(std::string_view url) {
    return url.size() <= 2048 && (url.starts_with("http://") || url.starts_with("https://")) &&
           url.find_first_of(" \t\r\n") == std::string_view::npos;
}

// A text field of an engine's result; other types count as absent. Invalid UTF-8 is not
// possible here: the JSON parser refused it.
std::string text_of(const nlohmann::json& item, const char* key, std::size_t max_chars) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return {};
    return std::string(util::utf8_prefix(it->get_ref<const std::string&>(), max_chars));
}

struct easy_deleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct collected {
    std::string body;
    std::size_t max = 0;
    bool too_large = false;
};

// This is the libcurl write callback, which receives size*n bytes per call. The cap is checked
// against the running total, so with a 2 MiB max the chunk that would cross it is dropped whole.
// Returning 0 makes curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    auto* c = static_cast<collected*>(user);
    std::size_t len = size * n;
    if (c->body.size() + len > c->max) {
        c->too_large = true;
        return 0;  // ends the transfer
    }
    c->body.append(data, len);
    return len;
}

provider_answer failed(std::string why) {
    provider_answer a;
    a.failure = std::move(why);
    return a;
}

}  // namespace

// Parsing runs without exceptions, so malformed text yields a discarded value that fails
// is_object. It therefore ends in the same failure as JSON without a results array.
provider_answer read_provider_reply(std::string_view body, category c) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("results") || !j["results"].is_array())
        return failed("搜索服务返回了无法识别的结果");
    provider_answer out;
    // Items are read in the engine's order. Skipped items (non-objects, bad addresses, repeats) do
    // not count, so later items can still fill the 12 image or 8 web slots.
    for (const auto& item : j["results"]) {
        if (!item.is_object()) continue;
        if (c == category::images) {
            std::string src = text_of(item, "img_src", 4096);
            if (!web_address(src) || std::find(out.images.begin(), out.images.end(), src) != out.images.end()) continue;
            out.images.push_back(std::move(src));
            if (out.images.size() == k_max_images) break;
        } else {
            web_result r{text_of(item, "url", 4096), text_of(item, "title", 200), text_of(item, "content", 600)};
            if (!web_address(r.url)) continue;
            if (std::any_of(out.results.begin(), out.results.end(), [&](const web_result& o) { return o.url == r.url; }))
                continue;
            if (util::trim(r.title).empty()) r.title = r.url;
            out.results.push_back(std::move(r));
            if (out.results.size() == k_max_web_results) break;
        }
    }
    return out;
}

provider_answer ask_provider(const std::string& base_url, std::string_view query, category c,
                             const provider_limits& limits) {
    // The function-local static runs curl_global_init once, even across threads. If it failed,
    // every later call fails at once without retrying.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, easy_deleter> curl{ready ? curl_easy_init() : nullptr};
    if (!curl) return failed("搜索服务暂不可用");
    CURL* h = curl.get();

    char* escaped = curl_easy_escape(h, query.data(), static_cast<int>(query.size()));
    if (!escaped) return failed("搜索服务暂不可用");
    std::string url = std::string(util::trim_right(base_url, "/")) + "/search?q=" + escaped + "&format=json";
    curl_free(escaped);
    if (c == category::images) url += "&categories=images";

    collected got;
    got.max = limits.max_bytes;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tamsa-service");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);

    // too_large is checked before rc because the aborted write makes curl report an error that
    // would otherwise read as a connection failure.
    if (got.too_large) return failed("搜索服务返回的内容过大");
    if (rc == CURLE_OPERATION_TIMEDOUT) return failed("搜索服务响应超时");
    if (rc != CURLE_OK) return failed("无法连接搜索服务");
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return failed("搜索服务出错（HTTP " + std::to_string(status) + "）");
    return read_provider_reply(got.body, c);
}

struct search_service::impl {
    boost::asio::thread_pool threads{2};
    accounts::attempt_limiter per_client;
    const app_context* shared;
    std::atomic<int> calls{0};  // over every event loop

    // With a shared context, the limiter keeps its counts in that context's database under
    // search_per_minute, so the limit spans instances. Either way the window is 60,000 ms.
    impl(int per_minute, const app_context* shared)
        : per_client(shared ? accounts::attempt_limiter{per_minute, 60'000, shared->db, "search_per_minute"}
                            : accounts::attempt_limiter{per_minute, 60'000}),
          shared(shared) {}
};

search_service::search_service(const config::settings& s, provider_limits limits, int per_minute, const app_context* shared)
    : m_base_url(s.search.url), m_limits(limits), m_impl(std::make_unique<impl>(per_minute, shared)) {}

search_service::~search_service() = default;

boost::asio::awaitable<provider_answer> search_service::find(std::string client, std::string query, category c) {
    auto take = [&] { return m_impl->per_client.take(client, util::now_ms()); };
    // Taken before the wait below, so loops asking at once cannot all pass the cap.
    bool refused = ++m_impl->calls > k_max_calls_at_once;
    // The counter is decremented when the coroutine leaves find by any path, so each increment
    // above is undone exactly once.
    struct release {
        std::atomic<int>& calls;
        ~release() { --calls; }
    } done{m_impl->calls};
    // The per-client limit is charged only when the call cap let the call through, so a call
    // refused for load costs the client nothing.
    if (!refused && m_impl->shared) refused = co_await util::on_database(*m_impl->shared, take) != 0;
    else if (!refused) refused = take() != 0;
    if (refused) {
        provider_answer busy = failed("搜索过于频繁，请稍后再试");
        busy.rate_limited = true;
        co_return busy;
    }
    auto job = [&] { return ask_provider(m_base_url, query, c, m_limits); };
    co_return co_await util::offload(m_impl->threads, job);
}

}  // namespace tamsa::search
