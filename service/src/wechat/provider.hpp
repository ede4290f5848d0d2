#pragma once
// WeChat sign-in: turns the one-time code from the QR page into the user's openid.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace tamsa::config {
struct settings;
struct wechat_settings;
}  // namespace tamsa::config

namespace tamsa::wechat {

struct exchange_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class provider {
public:
    virtual ~provider() = default;
    // The openid for `code`; nothing when WeChat refused the code. Throws exchange_error when
    // WeChat could not be reached or answered nonsense. May block (network).
    virtual std::optional<std::string> openid_for_code(const std::string& code) = 0;
    // True when openid_for_code blocks on the network (run it off the event loop then).
    virtual bool blocks() const = 0;
};

// Codes handed out by the development stand-in for the QR page: single use, short-lived.
class dev_codes {
public:
    explicit dev_codes(std::int64_t lifetime_ms = 5 * 60'000) : m_lifetime_ms(lifetime_ms) {}
    // A code for a simulated WeChat user; the same persona always gets the same openid.
    std::string issue(std::string_view persona, std::int64_t now_ms);
    std::optional<std::string> take(const std::string& code, std::int64_t now_ms);

private:
    struct entry {
        std::string openid;
        std::int64_t expires_ms;
    };
    std::mutex m_mutex;
    std::map<std::string, entry> m_codes;
    std::int64_t m_lifetime_ms;
};

// The open platform's token endpoint: GET <token_url>?appid=&secret=&code=&grant_type=authorization_code,
// answering {"openid": ...} or {"errcode": n, "errmsg": ...}.
std::unique_ptr<provider> make_token_endpoint_provider(const config::wechat_settings& s);
// Takes the stand-in's codes, judging their age by `clock`.
std::unique_ptr<provider> make_dev_provider(std::shared_ptr<dev_codes> codes, util::clock clock);

}  // namespace tamsa::wechat
