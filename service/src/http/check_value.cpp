/*
 * Computes and verifies the HMAC-SHA256 check values that accompany client requests. Each value is
 * built from a fixed prefix and the fields it covers, and the stamped forms also include a time
 * stamp. The verify functions rebuild the expected value from the received parts and compare it
 * with what was received. Before any HMAC is computed, the input is checked for presence, shape
 * and freshness against a clock_window, so the returned verdict names the step that failed. canon
 * turns request fields into the text that request_idx covers.
 */
#include "http/check_value.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "util/encoding.hpp"
#include "util/json_text.hpp"

namespace tamsa::http::check {

// out has room for EVP_MAX_MD_SIZE bytes; SHA-256 fills 32 of them, which become 64 hex
// characters.
std::string hmac_hex(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out, &len);
    return util::to_hex({reinterpret_cast<const char*>(out), len});
}

// stable_sort keeps duplicate names in the order given, so b=2, a=1, a=0 become "a=1&a=0&b=2".
// Names and values are joined as they are, without escaping.
std::string canon(fields f) {
    // std::string compares like memcmp: byte order, as the page sorts UTF-8 bytes.
    std::stable_sort(f.begin(), f.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string out;
    for (auto& [name, value] : f) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

std::string canon(const nlohmann::json& object) {
    fields f;
    // Anything other than an object, such as an array or null, gives an empty field list and
    // therefore the empty text.
    if (object.is_object())
        for (auto& [k, v] : object.items())
            f.emplace_back(k, v.is_string() ? v.get<std::string>() : util::json_text(v));
    return canon(std::move(f));
}

// Each kind of value starts with its own prefix (tp|, vx| or idx|), so the same remaining text
// yields different MACs for different kinds.
std::string token_for(std::string_view key, std::string_view num) { return hmac_hex(key, "tp|" + std::string{num}); }

// The result has the form "<ts>.<hmac>". Because ts is also inside the MAC, changing the stamp
// changes the expected MAC.
std::string scf_vx(std::string_view key, std::string_view ts, std::string_view body) {
    std::string m = "vx|";
    m.append(ts).append("|").append(body);
    return std::string{ts} + "." + hmac_hex(key, m);
}

// page_key sits between the prefix and the stamp, which binds the value to one page key as well as
// to the time and the fields.
std::string request_idx(std::string_view key, std::string_view page_key, std::string_view ts, std::string_view canon_text) {
    std::string m = "idx|";
    m.append(page_key).append("|").append(ts).append("|").append(canon_text);
    return std::string{ts} + "." + hmac_hex(key, m);
}

const char* to_string(verdict v) {
    switch (v) {
        case verdict::ok: return "ok";
        case verdict::missing: return "missing";
        case verdict::malformed: return "malformed";
        case verdict::stale: return "stale";
        case verdict::mismatch: return "mismatch";
    }
    // Reached only for a value outside the five enumerators.
    return "?";
}

namespace {

// A time stamp is 1 to 16 decimal digits, nothing else.
std::optional<std::int64_t> parse_ts(std::string_view ts) {
    // A limit of 16 digits keeps the value below 10^16, well inside int64_t, so from_chars cannot
    // overflow. The digit check also rejects a sign.
    if (ts.empty() || ts.size() > 16) return std::nullopt;
    if (!std::all_of(ts.begin(), ts.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(ts.data(), ts.data() + ts.size(), v);
    if (ec != std::errc{} || p != ts.data() + ts.size()) return std::nullopt;
    return v;
}

// Accepts stamps up to window_ms on either side of now. With now_ms 10000 and window_ms 300,
// stamps 9700 through 10300 pass.
bool fresh(std::int64_t ts, clock_window w) { return ts >= w.now_ms - w.window_ms && ts <= w.now_ms + w.window_ms; }

bool equal_hex(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ. It needs equal sizes, so the
    // lengths are compared first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// "<ts>.<mac>" split at the first dot.
verdict split_stamp(std::string_view value, std::string_view& ts, std::string_view& mac, clock_window w) {
    if (value.empty()) return verdict::missing;
    auto dot = value.find('.');
    if (dot == std::string_view::npos) return verdict::malformed;
    ts = value.substr(0, dot);
    mac = value.substr(dot + 1);
    auto t = parse_ts(ts);
    // 64 is the length of a hex SHA-256 MAC. A wrong length is reported as malformed before any
    // HMAC is computed.
    if (!t || mac.size() != 64) return verdict::malformed;
    if (!fresh(*t, w)) return verdict::stale;
    return verdict::ok;
}

}  // namespace

verdict verify_token_pair(std::string_view key, std::string_view num, std::string_view token, clock_window w) {
    if (num.empty() || token.empty()) return verdict::missing;
    auto dot = num.find('.');
    // num must have exactly 10 characters after its first dot. "12345.abcdefghij" passes the shape
    // check, while "12345.abc" is malformed.
    if (dot == std::string_view::npos || num.size() - dot - 1 != 10) return verdict::malformed;
    auto t = parse_ts(num.substr(0, dot));
    if (!t) return verdict::malformed;
    if (!fresh(*t, w)) return verdict::stale;
    // The expected token is the HMAC of the whole num, stamp and nonce together.
    return equal_hex(token, token_for(key, num)) ? verdict::ok : verdict::mismatch;
}

verdict verify_scf_vx(std::string_view key, std::string_view header, std::string_view body, clock_window w) {
    std::string_view ts, mac;
    if (auto v = split_stamp(header, ts, mac, w); v != verdict::ok) return v;
    // The whole header is compared with the rebuilt "<ts>.<hmac>". The stamp part matches by
    // construction, so only the MAC can differ.
    return equal_hex(header, scf_vx(key, ts, body)) ? verdict::ok : verdict::mismatch;
}

verdict verify_request_idx(std::string_view key, std::string_view page_key, std::string_view header,
                           std::string_view canon_text, clock_window w) {
    std::string_view ts, mac;
    if (auto v = split_stamp(header, ts, mac, w); v != verdict::ok) return v;
    // split_stamp runs first, so a verdict of missing, malformed or stale comes back before any
    // HMAC is computed.
    return equal_hex(header, request_idx(key, page_key, ts, canon_text)) ? verdict::ok : verdict::mismatch;
}

}  // namespace tamsa::http::check
