#pragma once
// What the account routes share: stores, mailer, WeChat provider and a small pool for work that
// blocks (password hashing, SMTP, WeChat's token endpoint) so the event loop keeps serving.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/account_store.hpp"
#include "accounts/attempt_limiter.hpp"
#include "util/clock.hpp"

namespace tamsa {
struct app_context;
}
namespace tamsa::mail {
class mailer;
}
namespace tamsa::wechat {
class provider;
class dev_codes;
}  // namespace tamsa::wechat
namespace tamsa::http {
class router;
struct request;
}

namespace tamsa::accounts {

struct account_service {
    explicit account_service(app_context& ctx);
    ~account_service();

    app_context& ctx;
    // What every code, lock and limit of the accounts reads the time from; tests set another
    // clock to move time on.
    util::clock clock = &util::now_ms;
    account_store store;
    sign_in_guard guard;
    email_codes codes;
    // Per client address (the socket peer) and per mailbox, on top of the guard and the resend gap.
    attempt_limiter sign_ins_by_address;
    attempt_limiter codes_by_address;
    attempt_limiter codes_by_email;
    std::unique_ptr<mail::mailer> mailer;                // null: mail not available
    std::shared_ptr<wechat::dev_codes> wechat_dev;       // set in dev mode without a token endpoint
    std::unique_ptr<wechat::provider> wechat;            // null: WeChat sign-in not available
    struct pool;
    std::unique_ptr<pool> workers;

    std::int64_t now() const { return clock(); }
    // The signed-in caller's account (from "Authorization: Bearer"); nothing for a guest.
    std::optional<account> caller(const http::request& req) const;
};

// Whole seconds to tell the user to wait, rounded up.
inline std::int64_t wait_seconds(std::int64_t wait_ms) { return (wait_ms + 999) / 1000; }

// Profile documents the page reads through the cloud database: `User-Info` and `User-APP`,
// both with the account's uid as their id.
void create_profile(account_service& s, const account& a, bool wx);
std::optional<nlohmann::json> read_profile(account_service& s, std::string_view uid);
void update_profile(account_service& s, std::string_view uid, const nlohmann::json& fields);

// Route installers of the account family: the account object, the account cloud functions and,
// when the service has one, the WeChat stand-in; install_account_routes installs all of them
// (the one registration is in accounts/routes.cpp).
void install_uni_id_co(http::router& r, std::shared_ptr<account_service> s);
void install_user_functions(http::router& r, std::shared_ptr<account_service> s);
void install_account_routes(http::router& r, std::shared_ptr<account_service> s);

}  // namespace tamsa::accounts
