#pragma once
// Accounts: who may sign in and how (e-mail and password, a WeChat openid).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsa::storage {
class connection;
}

namespace tamsa::accounts {

struct account {
    std::string uid;
    std::string email;          // empty: none bound
    std::string password_hash;  // empty: no password (a WeChat-only account)
    std::string wx_openid;      // empty: no WeChat bound
    std::string nickname;
    std::int64_t register_ms = 0;
};

class account_store {
public:
    explicit account_store(storage::connection& db) : m_db(db) {}

    std::optional<account> by_uid(std::string_view uid) const;
    std::optional<account> by_email(std::string_view email) const;  // email already normalized
    std::optional<account> by_openid(std::string_view openid) const;

    // New account; nothing when another account holds the email or openid.
    std::optional<account> create(std::string email, std::string password_hash, std::string openid,
                                  std::string nickname, std::int64_t now_ms);
    void set_password(std::string_view uid, std::string_view password_hash);
    // Both return false when another account holds the value.
    bool bind_email(std::string_view uid, std::string_view email, std::string_view password_hash);
    bool bind_openid(std::string_view uid, std::string_view openid);

private:
    storage::connection& m_db;
};

// Slows down guessing: after `free_failures` failed sign-ins in a row for one key (an e-mail
// address) every further attempt waits, doubling from `base_lock_ms` up to `max_lock_ms`.
class sign_in_guard {
public:
    struct limits {
        int free_failures = 5;
        std::int64_t base_lock_ms = 30'000;
        std::int64_t max_lock_ms = 3'600'000;
    };
    sign_in_guard(storage::connection& db, limits l) : m_db(db), m_limits(l) {}

    // Milliseconds still to wait before `key` may try again; 0 when it may try now.
    std::int64_t wait_ms(std::string_view key, std::int64_t now_ms) const;
    // Call before checking a password: returns the wait when `key` is locked, else 0 and counts
    // the attempt as failed already, so parallel guesses cannot all slip in before the first
    // one is judged. A right password then calls succeeded().
    std::int64_t reserve(std::string_view key, std::int64_t now_ms);
    void failed(std::string_view key, std::int64_t now_ms);
    void succeeded(std::string_view key);

private:
    storage::connection& m_db;
    limits m_limits;
};

// Six-digit codes mailed for registration, password reset and binding.
class email_codes {
public:
    struct limits {
        std::int64_t lifetime_ms = 10 * 60'000;
        std::int64_t resend_gap_ms = 60'000;  // the page counts 60 s down before it asks again
        int max_attempts = 5;
    };
    email_codes(storage::connection& db, limits l) : m_db(db), m_limits(l) {}
    std::int64_t lifetime_ms() const { return m_limits.lifetime_ms; }

    struct issued {
        std::string id;
        std::string code;
        std::int64_t retry_in_ms = 0;  // > 0: refused, too soon after the last code
    };
    issued issue(std::string_view email, std::string_view scene, std::int64_t now_ms);
    // Withdraws a code whose mail could not be sent, so the gap does not hold the user back.
    void withdraw(std::string_view id);

    enum class check { ok, wrong, expired };
    // Checks the newest code for (email, scene), or the code `id` when given. A right code is
    // used up; a wrong one counts, and after max_attempts the code is dead.
    check verify(std::string_view email, std::string_view scene, std::string_view code, std::string_view id,
                 std::int64_t now_ms);

private:
    storage::connection& m_db;
    limits m_limits;
};

}  // namespace tamsa::accounts
