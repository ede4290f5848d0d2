#pragma once
// Passwords, e-mail addresses and mailed codes of the account system.
#include <string>
#include <string_view>

namespace tamsa::accounts {

// 6 to 16 characters of a-z, A-Z and 0-9, at least one letter and one digit.
bool password_format_ok(std::string_view password);
// local@label.label...tld: local part of letters, digits, '_', '.', '-'; labels of letters,
// digits and '-'; a top-level label of 2 to 6 letters or digits. At most 50 characters.
bool email_format_ok(std::string_view email);
// Addresses compare without case.
std::string normalize_email(std::string_view email);

// argon2id (libsodium's interactive limits) in its self-describing text form.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view hash, std::string_view password);

// Six decimal digits, uniformly drawn.
std::string random_code();

}  // namespace tamsa::accounts
