/*
 * Serves two development routes that play WeChat's QR sign-in: the GET page echoes redirect_uri
 * and state into a form, and its POST issues a code from the shared dev_codes and redirects the
 * frame back with it. Both routes accept only the one redirect page built from the request's base
 * URL; dev_codes::take later redeems the code.
 */
#include "wechat/dev_stand_in.hpp"

#include <map>
#include <string>

#include "config/settings.hpp"
#include "http/html_escape.hpp"
#include "http/router.hpp"
#include "wechat/provider.hpp"

namespace tamsa::wechat {

namespace {

using http::request;
using http::response;

using http::html_escape;

// The frame may only be sent to this service's own redirect page: anything else would make the
// stand-in an open redirect that hands out sign-in codes.
bool redirect_allowed(const request& req, const config::settings& s, std::string_view uri) {
    // Exact string equality: an added query, another path or host, or an empty value all fail.
    std::string expected = req.base_url(s.public_url) + "/html/wx_bind.html";
    return uri == expected;
}

// The form's fields by name; the first of a repeated name counts.
std::map<std::string, std::string> form_fields(std::string_view body) {
    std::map<std::string, std::string> out;
    // emplace leaves an existing key alone, which is what keeps the first of a repeated name.
    for (auto& [k, v] : http::parse_form(body)) out.emplace(std::move(k), std::move(v));
    return out;
}

response qr_page(const request& req, const config::settings& s) {
    std::string redirect = req.query("redirect_uri").value_or("");
    std::string state = req.query("state").value_or("");
    // state is capped at 64 bytes before it is echoed into the page.
    if (!redirect_allowed(req, s, redirect) || state.size() > 64)
        return http::text_reply("redirect_uri is not this service's redirect page", "text/plain; charset=utf-8", 400);
    // Both echoed values go through html_escape because they sit inside quoted attribute values,
    // and state can hold any text the caller sent.
    std::string page = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>微信登录（开发模式）</title>
<style>
body{margin:0;font-family:sans-serif;background:transparent;display:flex;justify-content:center}
form{display:flex;flex-direction:column;align-items:center;gap:8px;width:160px}
.qr{width:160px;height:160px;border-radius:12px;background:repeating-linear-gradient(45deg,#222 0 6px,#fff 6px 12px);
display:flex;align-items:center;justify-content:center}
.qr span{background:#fff;padding:4px 6px;font-size:12px;border-radius:4px}
input{width:150px;font-size:12px;padding:3px}
button{cursor:pointer;font-size:12px;padding:4px 8px}
</style></head><body>
<form method="post" action="/dev/wechat/scan">
<div class="qr"><span>开发模式 · 模拟扫码</span></div>
<input type="hidden" name="redirect_uri" value=")" + html_escape(redirect) + R"(">
<input type="hidden" name="state" value=")" + html_escape(state) + R"(">
<input name="persona" value="微信用户" maxlength="32" aria-label="模拟的微信用户">
<button id="dev-wechat-confirm" type="submit">模拟扫码并确认</button>
</form></body></html>)";
    return http::text_reply(std::move(page), "text/html; charset=utf-8");
}

response scan(const request& req, const config::settings& s, dev_codes& codes, std::int64_t now_ms) {
    auto f = form_fields(req.body);
    const std::string& redirect = f["redirect_uri"];
    const std::string& state = f["state"];
    // operator[] on this local map inserts empty strings for missing fields, so absent fields read
    // as empty; an empty persona gets the default name.
    std::string persona = f["persona"].empty() ? "微信用户" : f["persona"];
    // The persona cap is in bytes, while the form's maxlength only limits what a browser lets a
    // user type.
    if (!redirect_allowed(req, s, redirect) || state.size() > 64 || persona.size() > 128)
        return http::text_reply("bad scan request", "text/plain; charset=utf-8", 400);
    std::string code = codes.issue(persona, now_ms);
    response r = http::text_reply("", "text/plain; charset=utf-8", 302);
    // redirect equals the query-less page URL here, so '?' starts the query; the code is hex and
    // needs no encoding, while state is percent-encoded.
    r.set("Location", redirect + "?code=" + code + "&state=" + http::percent_encode(state));
    r.set("Cache-Control", "no-store");
    return r;
}

}  // namespace

void install_dev_stand_in(http::router& r, const config::settings& s, std::shared_ptr<dev_codes> codes,
                          util::clock clock) {
    // Settings are captured by reference and must outlive the router; codes is shared so it lives
    // as long as the route, and clock is copied and read once per scan.
    r.add("GET", "/dev/wechat/qrconnect", [&s](const request& req) { return qr_page(req, s); });
    r.add("POST", "/dev/wechat/scan",
          [&s, codes, clock](const request& req) { return scan(req, s, *codes, clock()); }, {8 * 1024});
}

}  // namespace tamsa::wechat
