/*
 * Resolves WeChat sign-in codes to openids two ways: a libcurl GET to the configured token
 * endpoint, or a lookup in dev_codes, a mutex-guarded map of single-use codes with expiry times.
 * issue and take work on that map only under its lock, so the scan route and the provider can
 * share one dev_codes across threads.
 */
#include "wechat/provider.hpp"

#include <nlohmann/json.hpp>
#include <curl/curl.h>

#include "config/settings.hpp"
#include "http/message.hpp"
#include "util/crypto.hpp"

namespace tamsa::wechat {

std::string dev_codes::issue(std::string_view persona, std::int64_t now_ms) {
    std::lock_guard lock{m_mutex};
    // Expired entries are swept on each issue, so codes never taken do not pile up; an entry
    // counts as expired once now reaches expires_ms.
    for (auto it = m_codes.begin(); it != m_codes.end();) it = it->second.expires_ms <= now_ms ? m_codes.erase(it) : std::next(it);
    // 16 random bytes give a 32-character hex code.
    std::string code = util::random_hex(16);
    // Looks like an openid, is stable per persona, and reveals nothing of the persona text.
    std::string openid = "dev-" + util::digest_hex(std::string{"wechat-persona:"} + std::string{persona}).substr(0, 28);
    m_codes[code] = {openid, now_ms + m_lifetime_ms};
    return code;
}

std::optional<std::string> dev_codes::take(const std::string& code, std::int64_t now_ms) {
    std::lock_guard lock{m_mutex};
    auto it = m_codes.find(code);
    if (it == m_codes.end()) return std::nullopt;
    // Copied before erase; the entry is removed even when expired, so a code is gone after its
    // first take either way.
    entry e = it->second;
    m_codes.erase(it);
    if (e.expires_ms <= now_ms) return std::nullopt;
    return e.openid;
}

namespace {

std::size_t collect(char* p, std::size_t size, std::size_t n, void* userp) {
    auto* out = static_cast<std::string*>(userp);
    // Returning less than offered makes libcurl abort the transfer with a write error, which
    // openid_for_code turns into exchange_error.
    if (out->size() + size * n > 64 * 1024) return 0;  // a token reply is tiny
    out->append(p, size * n);
    return size * n;
}

class token_endpoint_provider final : public provider {
public:
    explicit token_endpoint_provider(config::wechat_settings s) : m_s(std::move(s)) {
        // A function-local static runs curl_global_init once per process; if it failed, every
        // later construction throws as well.
        static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!ready) throw exchange_error("libcurl failed to start");
    }
    bool blocks() const override { return true; }
    std::optional<std::string> openid_for_code(const std::string& code) override {
        std::unique_ptr<CURL, void (*)(CURL*)> curl{curl_easy_init(), curl_easy_cleanup};
        if (!curl) throw exchange_error("libcurl failed to start");
        CURL* c = curl.get();
        // appid, secret and code are percent-encoded; the separator is '&' when token_url already
        // has a query, '?' otherwise.
        std::string url = m_s.token_url + (m_s.token_url.find('?') == std::string::npos ? "?" : "&") +
                          "appid=" + http::percent_encode(m_s.app_id) + "&secret=" + http::percent_encode(m_s.app_secret) +
                          "&code=" + http::percent_encode(code) + "&grant_type=authorization_code";
        std::string body;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
        // NOSIGNAL keeps libcurl's timeouts from raising signals.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK) throw exchange_error(std::string("WeChat token endpoint: ") + curl_easy_strerror(rc));
        // Parsing without exceptions yields a discarded value on bad JSON, which then fails
        // is_object.
        auto reply = nlohmann::json::parse(body, nullptr, false);
        if (!reply.is_object()) throw exchange_error("WeChat token endpoint sent no JSON object");
        if (auto it = reply.find("openid"); it != reply.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
        // An errcode reply without an openid is a refusal, not a failure: the caller sees no
        // openid.
        if (reply.contains("errcode")) return std::nullopt;  // invalid or used code
        throw exchange_error("WeChat token endpoint answered without openid or errcode");
    }

private:
    config::wechat_settings m_s;
};

class dev_provider final : public provider {
public:
    dev_provider(std::shared_ptr<dev_codes> codes, util::clock clock) : m_codes(std::move(codes)), m_clock(std::move(clock)) {}
    bool blocks() const override { return false; }
    // Reads the clock on each call, so expiry follows whatever clock the provider was given.
    std::optional<std::string> openid_for_code(const std::string& code) override { return m_codes->take(code, m_clock()); }

private:
    std::shared_ptr<dev_codes> m_codes;
    util::clock m_clock;
};

}  // namespace

std::unique_ptr<provider> make_token_endpoint_provider(const config::wechat_settings& s) {
    return std::make_unique<token_endpoint_provider>(s);
}

std::unique_ptr<provider> make_dev_provider(std::shared_ptr<dev_codes> codes, util::clock clock) {
    return std::make_unique<dev_provider>(std::move(codes), std::move(clock));
}

}  // namespace tamsa::wechat
