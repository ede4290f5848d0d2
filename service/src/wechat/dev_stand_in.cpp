// Development stand-in for WeChat's QR sign-in page, so the whole WeChat sign-in can be tried on
// one machine. Only installed in dev mode without a real token endpoint.
//   GET  /dev/wechat/qrconnect?appid=&redirect_uri=&state=...  the "QR" page, shown in the frame
//   POST /dev/wechat/scan                                        plays the scan, redirects the frame
#include <string>

#include "accounts/account_service.hpp"
#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/html_escape.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "wechat/provider.hpp"

namespace tamsa::accounts {

namespace {

using http::request;
using http::response;

using http::html_escape;

std::string url_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The frame may only be sent to this service's own redirect page: anything else would make the
// stand-in an open redirect that hands out sign-in codes.
bool redirect_allowed(const request& req, const config::settings& s, std::string_view uri) {
    std::string expected = req.base_url(s.public_url) + "/html/wx_bind.html";
    return uri == expected;
}

std::map<std::string, std::string> form_fields(std::string_view body) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto amp = body.find('&', start);
        auto pair = body.substr(start, amp == std::string_view::npos ? body.npos : amp - start);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos) {
            auto k = http::percent_decode(pair.substr(0, eq), true);
            auto v = http::percent_decode(pair.substr(eq + 1), true);
            if (k && v) out.emplace(*k, *v);
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

response qr_page(const request& req, const config::settings& s) {
    std::string redirect = req.query("redirect_uri").value_or("");
    std::string state = req.query("state").value_or("");
    if (!redirect_allowed(req, s, redirect) || state.size() > 64)
        return http::text_reply("redirect_uri is not this service's redirect page", "text/plain; charset=utf-8", 400);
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

response scan(const request& req, const config::settings& s, wechat::dev_codes& codes) {
    auto f = form_fields(req.body);
    const std::string& redirect = f["redirect_uri"];
    const std::string& state = f["state"];
    std::string persona = f["persona"].empty() ? "微信用户" : f["persona"];
    if (!redirect_allowed(req, s, redirect) || state.size() > 64 || persona.size() > 128)
        return http::text_reply("bad scan request", "text/plain; charset=utf-8", 400);
    std::string code = codes.issue(persona, sessions::now_ms());
    response r = http::text_reply("", "text/plain; charset=utf-8", 302);
    r.set("Location", redirect + "?code=" + code + "&state=" + url_encode(state));
    r.set("Cache-Control", "no-store");
    return r;
}

}  // namespace

void install_wechat_dev_stand_in(http::router& r, std::shared_ptr<account_service> s) {
    if (!s->wechat_dev) return;
    const config::settings& settings = s->ctx.settings;
    r.add("GET", "/dev/wechat/qrconnect", [&settings](const request& req) { return qr_page(req, settings); });
    r.add("POST", "/dev/wechat/scan",
          [&settings, codes = s->wechat_dev](const request& req) { return scan(req, settings, *codes); }, {8 * 1024});
}

}  // namespace tamsa::accounts
