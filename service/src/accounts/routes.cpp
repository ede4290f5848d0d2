// The account family's one route module: the account object, the account cloud functions and,
// in dev mode, the WeChat stand-in, all sharing one account_service.
#include <iostream>

#include "accounts/account_service.hpp"
#include "accounts/offload.hpp"
#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "mail/mailer.hpp"
#include "sessions/token_store.hpp"
#include "wechat/dev_stand_in.hpp"
#include "wechat/provider.hpp"

namespace tamsa::accounts {

namespace {

std::unique_ptr<wechat::provider> pick_wechat(const config::settings& s, std::shared_ptr<wechat::dev_codes>& dev,
                                              util::clock clock) {
    if (!s.wechat.token_url.empty()) return wechat::make_token_endpoint_provider(s.wechat);
    if (!s.dev) return nullptr;
    dev = std::make_shared<wechat::dev_codes>();
    return wechat::make_dev_provider(dev, std::move(clock));
}

// Optional settings-file block "accounts": {"code_lifetime_ms", "code_resend_gap_ms", "lock_base_ms", "sign_ins_per_address",
// "codes_per_address", "codes_per_email", "limit_window_ms"} (tests shorten them).
template <class T>
T tuned(const config::settings& s, const char* key, T fallback) {
    // A missing block, a missing key, a non-integer, zero or a negative value all yield the
    // fallback. For example, "limit_window_ms": 0 keeps 3,600,000.
    auto block = s.raw.find("accounts");
    if (block == s.raw.end() || !block->is_object()) return fallback;
    auto v = block->find(key);
    return v != block->end() && v->is_number_integer() && v->template get<T>() > 0 ? v->template get<T>() : fallback;
}

sign_in_guard::limits guard_limits(const config::settings& s) {
    sign_in_guard::limits l;
    l.base_lock_ms = tuned(s, "lock_base_ms", l.base_lock_ms);
    return l;
}

email_codes::limits code_limits(const config::settings& s) {
    email_codes::limits l;
    l.lifetime_ms = tuned(s, "code_lifetime_ms", l.lifetime_ms);
    l.resend_gap_ms = tuned(s, "code_resend_gap_ms", l.resend_gap_ms);
    return l;
}

// The settings key also serves as the limiter's scope, so each limit keeps its own rows in the
// shared table.
attempt_limiter per_window(app_context& c, const char* key, int fallback) {
    return attempt_limiter{tuned(c.settings, key, fallback), tuned<std::int64_t>(c.settings, "limit_window_ms", 3'600'000),
                           c.db, key};
}

}  // namespace

// The limiters, mailer, WeChat provider and worker pool are all built here once and shared by
// every account route.
account_service::account_service(app_context& c)
    : ctx(c),
      store(c.db),
      guard(c.db, guard_limits(c.settings)),
      codes(c.db, code_limits(c.settings)),
      sign_ins_by_address(per_window(c, "sign_ins_per_address", 30)),
      codes_by_address(per_window(c, "codes_per_address", 10)),
      codes_by_email(per_window(c, "codes_per_email", 5)),
      mailer(mail::make_mailer(c.settings)),
      wechat(pick_wechat(c.settings, wechat_dev, [this] { return now(); })),
      workers(std::make_unique<pool>()) {
    // A missing mailer is not fatal. A_User-EmailCode then refuses with 503.
    if (!mailer) std::cerr << "tamsa-service: no SMTP configured: e-mail codes cannot be sent\n";
    if (wechat_dev) std::cerr << "tamsa-service: WeChat sign-in uses the local stand-in at /dev/wechat/qrconnect\n";
}

account_service::~account_service() = default;

// A missing or invalid token, or a token whose account no longer exists, yields nullopt.
std::optional<account> account_service::caller(const http::request& req) const {
    auto uid = ctx.tokens.caller(req);
    return uid ? store.by_uid(*uid) : std::nullopt;
}

// Each route lambda holds a copy of the shared_ptr, which keeps the service alive for as long as
// the router does.
void install_account_routes(http::router& r, std::shared_ptr<account_service> s) {
    install_uni_id_co(r, s);
    install_user_functions(r, s);
    if (s->wechat_dev)
        wechat::install_dev_stand_in(r, s->ctx.settings, s->wechat_dev, [s] { return s->now(); });
}

namespace {

// The router receives a fresh service built from the application context.
void install(http::router& r, app_context& ctx) { install_account_routes(r, std::make_shared<account_service>(ctx)); }

}  // namespace

TAMSA_ROUTES(accounts, install)

}  // namespace tamsa::accounts
