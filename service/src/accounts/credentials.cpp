/*
 * Checks the format of passwords and e-mail addresses, hashes and verifies passwords with
 * libsodium's crypto_pwhash string form, and draws six-digit codes. The character tests are
 * ASCII-only, so any non-ASCII byte fails a format check. Each libsodium call is preceded by
 * util::start_sodium.
 */
#include "accounts/credentials.hpp"

#include <stdexcept>

#include <sodium.h>

#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tamsa::accounts {

namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool password_format_ok(std::string_view p) {
    // The limits are counted in bytes, which for the allowed ASCII characters equals characters.
    if (p.size() < 6 || p.size() > 16) return false;
    bool letter = false, digit = false;
    for (char c : p) {
        if (!is_alnum(c)) return false;
        letter = letter || is_letter(c);
        digit = digit || is_digit(c);
    }
    return letter && digit;
}

bool email_format_ok(std::string_view e) {
    // The 50 is a byte count over the whole address.
    if (e.empty() || e.size() > 50) return false;
    auto at = e.find('@');
    // An '@' in first place leaves the local part empty. Any later '@' lands in the domain, where
    // the label checks reject it.
    if (at == 0 || at == std::string_view::npos) return false;
    for (char c : e.substr(0, at))
        if (!is_alnum(c) && c != '_' && c != '.' && c != '-') return false;
    std::string_view domain = e.substr(at + 1);
    auto last_dot = domain.rfind('.');
    // A last dot at position 0 means there is no label before the top-level one.
    if (last_dot == std::string_view::npos || last_dot == 0) return false;
    std::string_view tld = domain.substr(last_dot + 1);
    if (tld.size() < 2 || tld.size() > 6) return false;
    for (char c : tld)
        if (!is_alnum(c)) return false;
    // Every label before the top-level one: non-empty, letters, digits and '-'.
    std::string_view labels = domain.substr(0, last_dot);
    std::size_t start = 0;
    // The `<=` lets a trailing dot yield one last empty label. For "a.b..com" the labels part
    // "a.b." splits into "a", "b" and "", so the address is rejected.
    while (start <= labels.size()) {
        auto dot = labels.find('.', start);
        std::string_view label = labels.substr(start, dot == std::string_view::npos ? labels.npos : dot - start);
        if (label.empty()) return false;
        for (char c : label)
            if (!is_alnum(c) && c != '-') return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

std::string normalize_email(std::string_view e) { return util::ascii_lower(e); }

std::string hash_password(std::string_view password) {
    util::start_sodium();
    char out[crypto_pwhash_STRBYTES];
    // A nonzero result from crypto_pwhash_str means the hash could not be made, typically because
    // the memory limit could not be allocated.
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verify_password(std::string_view hash, std::string_view password) {
    util::start_sodium();
    // A hash plus its terminator must fit in crypto_pwhash_STRBYTES. An empty or overlong value is
    // refused before copying.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    std::string h{hash};  // needs a terminated string
    return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

std::string random_code() {
    util::start_sodium();
    // randombytes_uniform draws from 0 to 999,999 without modulo bias.
    auto n = randombytes_uniform(1'000'000);
    std::string s = std::to_string(n);
    // The number is padded with leading zeros to six digits, so 42 becomes "000042".
    return std::string(6 - s.size(), '0') + s;
}

}  // namespace tamsa::accounts
