// The account object `uni-id-co`: POST /cloud/object/uni-id-co/<method>. Replies carry
// errCode 0 on success; failures are {errCode, errMsg} with a fitting status, errMsg in the
// words the sign-in dialog shows.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"
#include "accounts/messages.hpp"
#include "accounts/offload.hpp"
#include "app_context.hpp"
#include "http/json_input.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "util/crypto.hpp"
#include "wechat/provider.hpp"

namespace tamsa::accounts {

namespace {

using http::awaitable;
using http::request;
using http::response;
using json = nlohmann::json;
using service_ptr = std::shared_ptr<account_service>;

using http::text_field;

// A single message covers an unknown address, a malformed address and a wrong password, so the
// reply does not show which one failed.
constexpr std::string_view bad_credentials = "邮箱或密码错误";
constexpr std::string_view email_taken = "此邮箱已注册";
constexpr std::size_t field_limit = 256;  // e-mail addresses, passwords and WeChat codes

// Every successful sign-in or registration issues a new token for the account.
json signed_in(account_service& s, const account& a) {
    auto token = s.ctx.tokens.issue(a.uid);
    return {{"errCode", 0}, {"errMsg", ""}, {"uid", a.uid}, {"newToken", sessions::to_json(token)}};
}

// The wait goes into the message as seconds, converted by wait_seconds.
response retry_later(std::int64_t wait_ms) {
    auto secs = std::to_string(wait_seconds(wait_ms));
    return http::json_error(429, "uni-id-password-error-exceed-limit", "密码错误次数过多，请" + secs + "秒后再试");
}

awaitable<response> login(service_ptr s, const request& req, const json& body) {
    std::string email = normalize_email(text_field(body, "email", field_limit));
    std::string password = text_field(body, "password", field_limit);
    // A malformed address or an empty password gets the same 401 as a wrong password.
    if (!email_format_ok(email) || password.empty())
        co_return http::json_error(401, "uni-id-password-error", bad_credentials);
    // Both counted before the hash runs: the event loop does not switch between these lines,
    // so parallel guesses see each other's reservations.
    if (auto wait = s->sign_ins_by_address.take(req.remote_address, s->now()); wait > 0) co_return retry_later(wait);
    // When the mailbox is locked, the address's attempt is handed back, so attempts on a locked
    // mailbox do not use up the address's allowance.
    if (auto wait = s->guard.reserve(email, s->now()); wait > 0) {
        s->sign_ins_by_address.give_back(req.remote_address);
        co_return retry_later(wait);
    }
    // An unknown address leaves the hash empty, and the verify lambda then returns false without
    // calling libsodium.
    auto acc = s->store.by_email(email);
    std::string hash = acc ? acc->password_hash : std::string{};
    auto verify = [&] { return !hash.empty() && verify_password(hash, password); };
    // Verification runs on the low-priority worker so argon2id does not stall the event loop.
    bool ok = co_await offload(*s, verify);
    if (!ok) {
        // If the guard now reports a wait for this mailbox, the failure is answered with 429 and
        // that wait instead of 401.
        if (auto wait = s->guard.wait_ms(email, s->now()); wait > 0) co_return retry_later(wait);
        co_return http::json_error(401, "uni-id-password-error", bad_credentials);
    }
    // A right password clears the mailbox's failures and returns the address's attempt, so
    // successful sign-ins never count against the address limit.
    s->guard.succeeded(email);
    s->sign_ins_by_address.give_back(req.remote_address);
    co_return http::json_reply(signed_in(*s, *acc));
}

// nullopt means both the address and the password passed.
std::optional<response> check_email_and_password(const std::string& email, const std::string& password) {
    if (!email_format_ok(email)) return http::json_error(400, "uni-id-invalid-email", messages::bad_email);
    if (!password_format_ok(password)) return http::json_error(400, "uni-id-invalid-password", messages::bad_password);
    return std::nullopt;
}

// Checks run from cheapest to costliest: formats, then whether the address is taken, then the
// mailed code, and only then the argon2id hash.
awaitable<response> register_by_email(service_ptr s, const json& body) {
    std::string email = normalize_email(text_field(body, "email", field_limit));
    std::string password = text_field(body, "password", field_limit);
    std::string code = text_field(body, "code", 16);
    if (auto bad = check_email_and_password(email, password)) co_return *bad;
    if (s->store.by_email(email)) co_return http::json_error(409, "uni-id-account-exists", email_taken);
    // The code is not tied to an id here, because an empty id is passed.
    if (s->codes.verify(email, "register", code, "", s->now()) != email_codes::check::ok)
        co_return http::json_error(400, "uni-id-email-verify-code-invalid", messages::bad_code);
    std::string nickname = text_field(body, "nickname", 64);
    // Without a nickname the account gets a random hex one.
    if (nickname.empty()) nickname = util::random_hex(5);
    std::string hash = co_await hash_on_pool(*s, password);
    // Taken meanwhile by a registration that ran while this one hashed.
    auto acc = s->store.create(email, hash, "", nickname, s->now());
    // create returning nothing means the address was registered meanwhile, so the reply is 409
    // like the early check.
    if (!acc) co_return http::json_error(409, "uni-id-account-exists", email_taken);
    // An e-mail registration starts its profile with wx set to false.
    create_profile(*s, *acc, false);
    json reply = signed_in(*s, *acc);
    reply["type"] = "register";
    co_return http::json_reply(reply);
}

awaitable<response> reset_by_email(service_ptr s, const json& body) {
    std::string email = normalize_email(text_field(body, "email", field_limit));
    std::string password = text_field(body, "password", field_limit);
    std::string code = text_field(body, "code", 16);
    if (auto bad = check_email_and_password(email, password)) co_return *bad;
    if (s->codes.verify(email, "reset-pwd-by-email", code, "", s->now()) != email_codes::check::ok)
        co_return http::json_error(400, "uni-id-email-verify-code-invalid", messages::bad_code);
    // The account is looked up only after the code has passed.
    auto acc = s->store.by_email(email);
    if (!acc) co_return http::json_error(404, "uni-id-account-not-exists", messages::email_unknown);
    std::string hash = co_await hash_on_pool(*s, password);
    // The new hash replaces the old one before sessions are revoked.
    s->store.set_password(acc->uid, hash);
    // A new password ends every session of the old one and lifts a lock from guessing.
    s->ctx.tokens.revoke_all(acc->uid);
    s->guard.succeeded(email);
    co_return http::json_reply({{"errCode", 0}, {"errMsg", ""}});
}

// The openid behind a QR code, or the failure reply.
awaitable<http::checked<std::string>> openid_for(service_ptr s, const json& body) {
    std::string code = text_field(body, "code", field_limit);
    if (code.empty()) co_return http::json_error(400, "uni-id-invalid-param", "微信授权码缺失，请重新扫码");
    if (!s->wechat) co_return http::json_error(503, "uni-id-config-field-required", "微信登录未配置");
    std::optional<std::string> openid;
    try {
        // Only a provider that blocks is moved to the worker thread. One that does not is called
        // directly on the event loop.
        if (s->wechat->blocks()) {
            auto exchange = [&] { return s->wechat->openid_for_code(code); };
            openid = co_await offload(*s, exchange);
        } else {
            openid = s->wechat->openid_for_code(code);
        }
    } catch (const wechat::exchange_error&) {
        // A failed exchange with the provider is answered with 502. A code the provider does not
        // accept becomes nullopt and gets 401 below.
        co_return http::json_error(502, "uni-id-get-third-party-account-failed", "微信服务暂不可用，请稍后再试");
    }
    if (!openid) co_return http::json_error(401, "uni-id-get-third-party-account-failed", "微信授权已失效，请重新扫码");
    co_return *openid;
}

awaitable<response> login_by_weixin(service_ptr s, const json& body) {
    auto openid = co_await openid_for(s, body);
    if (!openid) co_return openid.refusal();
    bool created = false;
    auto acc = s->store.by_openid(*openid);
    if (!acc) {
        // A WeChat-made account has no e-mail and an empty hash, so password sign-in can never
        // succeed for it, because login rejects an empty hash.
        acc = s->store.create("", "", *openid, "微信用户" + util::random_hex(2), s->now());
        created = acc.has_value();
        if (created) create_profile(*s, *acc, true);
        else acc = s->store.by_openid(*openid);  // a concurrent first sign-in made it
        // Reaching this means create failed and a second lookup found nothing either.
        if (!acc) throw std::runtime_error("the account of a taken openid is gone");
    }
    json reply = signed_in(*s, *acc);
    // The page tells a first sign-in from a returning one by `type`.
    reply["type"] = created ? "register" : "login";
    co_return http::json_reply(reply);
}

awaitable<response> bind_weixin(service_ptr s, const request& req, const json& body) {
    auto acc = s->caller(req);
    if (!acc) co_return http::json_error(401, "uni-id-check-token-failed", messages::signed_out);
    // An account holds one openid at most.
    if (!acc->wx_openid.empty()) co_return http::json_error(409, "uni-id-account-already-bound", "当前账号已绑定微信");
    auto openid = co_await openid_for(s, body);
    if (!openid) co_return openid.refusal();
    // The lookup gives the usual refusal for an openid that is already bound. A false from
    // bind_openid gets the same reply.
    if (s->store.by_openid(*openid) || !s->store.bind_openid(acc->uid, *openid))
        co_return http::json_error(409, "uni-id-account-bound", "该微信已绑定其他账号");
    // The profile's wx flag is set only after the binding succeeded.
    update_profile(*s, acc->uid, {{"wx", true}});
    co_return http::json_reply({{"errCode", 0}, {"errMsg", ""}});
}

awaitable<response> dispatch(service_ptr s, const request& req, std::string_view method) {
    auto parsed = http::parse_client_json(req.body);
    // Anything but a JSON object, including a body that fails to parse, is refused before any
    // method runs.
    if (!parsed || !parsed->is_object()) co_return http::json_error(400, "uni-id-invalid-param", "请求参数错误");
    const json& body = *parsed;
    if (method == "login") co_return co_await login(s, req, body);
    if (method == "registerUserByEmail") co_return co_await register_by_email(s, body);
    if (method == "resetPwdByEmail") co_return co_await reset_by_email(s, body);
    if (method == "loginByWeixin") co_return co_await login_by_weixin(s, body);
    if (method == "bindWeixin") co_return co_await bind_weixin(s, req, body);
    // Only the five registered paths reach dispatch, so this reply covers a name that no branch
    // matches.
    co_return http::json_error(404, "uni-id-method-not-found", "未知的方法");
}

}  // namespace

void install_uni_id_co(http::router& r, service_ptr s) {
    // Each method gets its own path. The captured pointers refer to string literals, which live
    // for the whole program.
    for (const char* method : {"login", "registerUserByEmail", "resetPwdByEmail", "loginByWeixin", "bindWeixin"}) {
        r.add_async("POST", std::string{"/cloud/object/uni-id-co/"} + method,
                    [s, method](const request& req) { return dispatch(s, req, method); },
                    {.body_limit = 16 * 1024, .uses_database = true});
    }
}

}  // namespace tamsa::accounts
