// Account cloud functions: POST /cloud/function/<name> → {"result": reply}. A reply has
// `status` 200 on success, otherwise a status and the `msg` the page's wrapper shows.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"
#include "accounts/messages.hpp"
#include "accounts/offload.hpp"
#include "accounts/user_files.hpp"
#include "app_context.hpp"
#include "http/json_input.hpp"
#include "http/router.hpp"
#include "mail/mailer.hpp"
#include "sessions/token_store.hpp"
#include "util/utf8.hpp"

namespace tamsa::accounts {

namespace {

using http::awaitable;
using http::request;
using http::response;
using json = nlohmann::json;
using service_ptr = std::shared_ptr<account_service>;

using http::result_reply;
using http::text_field;

// The 256-byte limit applies to ids, addresses, passwords and names.
constexpr std::size_t field_limit = 256;  // ids, e-mail addresses, passwords, names
// This wording is used only by the cloud functions, not by the account object.
constexpr std::string_view email_taken = "该邮箱已注册";

// A function's refusal: HTTP 200 with the status and message inside, as the page's wrapper reads it.
response refuse(int status, std::string_view msg) { return result_reply({{"status", status}, {"msg", msg}}); }
// Every function that needs a caller replies with this refusal when the token does not resolve.
response signed_out() { return refuse(401, messages::signed_out); }

awaitable<response> user_info(service_ptr s, const request& req, const json&) {
    auto acc = s->caller(req);
    if (!acc) co_return signed_out();
    auto profile = read_profile(*s, acc->uid);
    // A signed-in account whose profile document is missing gets 404.
    if (!profile) co_return refuse(404, "用户资料不存在");
    co_return result_reply({{"status", 200}, {"data", *profile}});
}

awaitable<response> user_set(service_ptr s, const request& req, const json& data) {
    auto acc = s->caller(req);
    if (!acc) co_return signed_out();
    // The `id` in the body must name the caller. Any other id is refused, so no one can edit
    // another account.
    if (text_field(data, "id", field_limit) != acc->uid) co_return refuse(403, "无权修改其他账号");
    std::string method = text_field(data, "method", 16);
    if (method == "name") {
        std::string name = text_field(data, "name", field_limit);
        auto len = util::utf8_length(name);
        // The length comes from util::utf8_length, not from bytes. An empty result, an empty name
        // and more than 20 are all refused.
        if (!len || *len == 0 || *len > 20) co_return refuse(400, "名称长度须为1-20个字符");
        update_profile(*s, acc->uid, {{"name", name}});
        co_return result_reply({{"status", 200}});
    }
    if (method == "wx") {
        // The binding itself is recorded by bindWeixin; this only mirrors the account's real state.
        update_profile(*s, acc->uid, {{"wx", !acc->wx_openid.empty()}});
        co_return result_reply({{"status", 200}});
    }
    if (method == "img") {
        auto it = data.find("img");
        // At most 200 addresses are accepted. Entries that are not strings are skipped below
        // without an error.
        if (it == data.end() || !it->is_array() || it->size() > 200) co_return refuse(400, "参数错误");
        std::vector<std::string> urls;
        for (auto& u : *it)
            if (u.is_string()) urls.push_back(u.get<std::string>());
        // The deleted count can be lower than the list, because addresses outside the caller's
        // uploads are ignored.
        auto deleted = delete_user_files(s->ctx, acc->uid, urls);
        co_return result_reply({{"status", 200}, {"deleted", deleted}});
    }
    co_return refuse(400, "未知的操作");
}

response too_often(std::int64_t wait_ms) {
    return refuse(429, "发送过于频繁，请" + std::to_string(wait_seconds(wait_ms)) + "秒后再试");
}

awaitable<response> email_code(service_ptr s, const request& req, const json& data) {
    std::string email = normalize_email(text_field(data, "email", field_limit));
    std::string scene = text_field(data, "scene", 32);
    // Only sendCode is served, for the two scenes whose codes register_by_email and reset_by_email
    // verify.
    if (text_field(data, "method", 16) != "sendCode" || (scene != "register" && scene != "reset-pwd-by-email"))
        co_return refuse(400, "参数错误");
    if (!email_format_ok(email)) co_return refuse(400, messages::bad_email);
    // Per sender before anything else, so one client cannot probe which mailboxes are
    // registered or flood many mailboxes; per mailbox, so many clients cannot flood one.
    const std::string& from = req.remote_address;
    if (auto wait = s->codes_by_address.take(from, s->now()); wait > 0) co_return too_often(wait);
    // Whether the address is registered is revealed only after the per-address limit has counted
    // this request.
    bool known = s->store.by_email(email).has_value();
    if (scene == "register" && known) co_return refuse(409, email_taken);
    if (scene == "reset-pwd-by-email" && !known) co_return refuse(404, messages::email_unknown);
    // Without a mailer the address's attempt stays counted.
    if (!s->mailer) co_return refuse(503, "邮件服务未配置");
    // A refusal for the mailbox returns the address's attempt, so one busy mailbox does not use up
    // a sender's allowance.
    if (auto wait = s->codes_by_email.take(email, s->now()); wait > 0) {
        s->codes_by_address.give_back(from);
        co_return too_often(wait);
    }
    auto issued = s->codes.issue(email, scene, s->now());
    // A positive retry_in_ms means the resend gap has not passed. Both counts are given back,
    // because no mail goes out.
    if (issued.retry_in_ms > 0) {
        s->codes_by_address.give_back(from);
        s->codes_by_email.give_back(email);
        co_return too_often(issued.retry_in_ms);
    }
    // Filled field by field: g++ 12 destroys temporaries of a braced aggregate twice inside a coroutine.
    mail::message m;
    m.to = email;
    m.subject = "TamsaAI 验证码";
    // The lifetime is shown in whole minutes, at least 1. For example, 600,000 ms gives 10 and
    // 30,000 ms gives 1.
    auto minutes = std::to_string(std::max<std::int64_t>(1, s->codes.lifetime_ms() / 60'000));
    m.body = "您的验证码是 " + issued.code + "，" + minutes + "分钟内有效。如非本人操作，请忽略此邮件。";
    auto sending = [&] {
        try {
            // Only mail_error is turned into false. Any other exception leaves the lambda.
            s->mailer->send(m);
            return true;
        } catch (const mail::mail_error&) {
            return false;
        }
    };
    bool sent = co_await offload(*s, sending);
    if (!sent) {
        // An unmailed code is withdrawn so it cannot be used. The limiter counts stay taken.
        s->codes.withdraw(issued.id);
        co_return refuse(502, "邮件发送失败，请稍后再试");
    }
    // The returned id is what A_User-Bind expects as yzmID.
    co_return result_reply({{"status", 200}, {"id", issued.id}});
}

awaitable<response> user_bind(service_ptr s, const request& req, const json& data) {
    auto acc = s->caller(req);
    if (!acc) co_return signed_out();
    if (text_field(data, "type", 16) != "email") co_return refuse(400, "参数错误");
    // Only an account without an e-mail, such as one made by WeChat sign-in, can bind one.
    if (!acc->email.empty()) co_return refuse(409, "当前账号已绑定邮箱");
    std::string email = normalize_email(text_field(data, "email", field_limit));
    std::string password = text_field(data, "password", field_limit);
    if (!email_format_ok(email)) co_return refuse(400, messages::bad_email);
    if (!password_format_ok(password)) co_return refuse(400, messages::bad_password);
    if (s->store.by_email(email)) co_return refuse(409, email_taken);
    // Unlike registerUserByEmail, binding requires the code's id, and the code must have been sent
    // for the register scene.
    std::string id = text_field(data, "yzmID", 64);
    if (id.empty() ||
        s->codes.verify(email, "register", text_field(data, "code", 16), id, s->now()) != email_codes::check::ok)
        co_return refuse(400, messages::bad_code);
    std::string hash = co_await hash_on_pool(*s, password);
    // Taken meanwhile by an account made while the password hashed.
    if (!s->store.bind_email(acc->uid, email, hash)) co_return refuse(409, email_taken);
    // The profile's email is updated only after bind_email succeeded.
    update_profile(*s, acc->uid, {{"email", email}});
    co_return result_reply({{"status", 200}});
}

using function = awaitable<response> (*)(service_ptr, const request&, const json&);

awaitable<response> run(service_ptr s, const request& req, function fn) {
    // An empty body counts as {}, so functions that read nothing, like A_User-info, accept it.
    auto data = req.body.empty() ? std::optional<json>{json::object()} : http::parse_client_json(req.body);
    if (!data || !data->is_object()) co_return http::json_error(400, "invalid-json", "the body must be a JSON object");
    // The parsed object is passed on by reference, so the function runs while run's frame still
    // holds it.
    co_return co_await fn(s, req, *data);
}

}  // namespace

// Each function gets its own path, with a 64 KiB body limit, which is larger than the account
// object's.
void install_user_functions(http::router& r, service_ptr s) {
    const std::pair<const char*, function> functions[] = {
        {"A_User-info", user_info}, {"A_User-set", user_set}, {"A_User-EmailCode", email_code}, {"A_User-Bind", user_bind}};
    // fn = fn: clang 14 (the fuzz build) cannot capture a structured binding.
    for (auto [name, fn] : functions)
        r.add_async("POST", std::string{"/cloud/function/"} + name, [s, fn = fn](const request& req) { return run(s, req, fn); },
                    {.body_limit = 64 * 1024, .uses_database = true});
}

}  // namespace tamsa::accounts
