// libFuzzer target over the account rules: credential formats, mailed codes and the sign-in lock
// played against a small model, and the account object's routes fed arbitrary arguments.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "accounts/account_service.hpp"
#include "accounts/account_store.hpp"
#include "accounts/credentials.hpp"
#include "app_context.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "storage/sqlite/connection.hpp"

using namespace tamsa;

namespace {

// Traps on a false condition, so libFuzzer records the input as a crash and keeps it.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Built on the first call and kept for the whole process, so the rules model and the account
// routes use one in-memory database; each caller confines its writes to a transaction.
storage::connection& database() {
    static storage::connection db{":memory:"};
    return db;
}

// The password rule is checked in one direction only: anything password_format_ok accepts must be
// 6 to 16 letters or digits with at least one of each. For example, "abc123" passes every check,
// and "abcdef" would trap if it were accepted.
void credentials(std::string_view in) {
    if (accounts::password_format_ok(in)) {
        check(in.size() >= 6 && in.size() <= 16);
        check(std::all_of(in.begin(), in.end(), [](unsigned char c) { return std::isalnum(c); }));
        check(std::any_of(in.begin(), in.end(), [](unsigned char c) { return std::isalpha(c); }));
        check(std::any_of(in.begin(), in.end(), [](unsigned char c) { return std::isdigit(c); }));
    }
    // Normalizing must be idempotent: normalizing an already normalized address changes nothing.
    std::string norm = accounts::normalize_email(in);
    check(accounts::normalize_email(norm) == norm);
    // Sign-in normalizes before it checks, so case must not change the verdict.
    bool ok = accounts::email_format_ok(in);
    check(accounts::email_format_ok(norm) == ok);
    // An accepted raw address must have at most 50 characters, exactly one '@', and only letters,
    // digits, '_', '.' and '-'.
    if (ok) {
        check(in.size() <= 50 && std::count(in.begin(), in.end(), '@') == 1);
        check(std::all_of(in.begin(), in.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '@';
        }));
    }
}

// Plays a sequence of operations on the mailed codes and the sign-in lock and compares every
// answer with what the documented rules say.
class rules_model {
public:
    // Both stores share the fuzz connection and use the limits below rather than the defaults, so
    // locks, expiry and dead codes are reached within a few steps.
    explicit rules_model(storage::connection& db) : m_codes(db, code_limits()), m_guard(db, guard_limits()) {}

    // Bit 0x08 picks the mailbox, 0x10 picks the scene, 0x20 decides whether verify gets an id,
    // and op % 7 picks the action. For example, op 0x19 (25) means withdraw, for b@, in the reset
    // scene. After every action the guard's wait must match the model's.
    void step(std::uint8_t op, std::uint8_t arg) {
        const std::string email = (op & 0x08) ? "b@example.com" : "a@example.com";
        const std::string scene = (op & 0x10) ? "reset-pwd-by-email" : "register";
        auto& mine = m_issued[email + "/" + scene];
        switch (op % 7) {
            // Moves the clock by up to 255 * 10,000 = 2,550,000 ms. One step can therefore pass
            // the 600,000 ms code lifetime and the 60,000 ms lock cap.
            case 0: m_now += arg * 10'000; break;
            case 1: {
                auto got = m_codes.issue(email, scene, m_now);
                auto newest = latest(mine);
                // A refusal is expected exactly when the newest code still recorded for this pair
                // is younger than the 60,000 ms resend gap.
                bool too_soon = newest && m_now - newest->created < code_limits().resend_gap_ms;
                check((got.retry_in_ms > 0) == too_soon);
                if (!too_soon) {
                    // A granted code must be six decimal digits; it is recorded with its id and
                    // the time it was issued.
                    check(got.code.size() == 6 && std::all_of(got.code.begin(), got.code.end(), ::isdigit));
                    mine.push_back({got.id, got.code, m_now});
                }
                break;
            }
            case 2:
            // Case 3 replaces the code. When arg is a multiple of 3 it takes a prefix of length
            // arg % 6 (0 or 3 characters), so arg 9 gives the first three digits. Otherwise it
            // sends "100000 + arg", so arg 7 gives "100007". That guess can still match by chance,
            // and the model's comparison covers that case.
            case 3: {  // the newest code (by id when op & 0x20), right or wrong
                auto newest = latest(mine);
                std::string code = newest ? newest->code : "000000";
                if (op % 7 == 3) code = arg % 3 == 0 ? code.substr(0, arg % 6) : std::to_string(100000 + arg);
                // With an empty id, verify looks up the pair's newest row itself.
                std::string id = (op & 0x20) && newest ? newest->id : "";
                auto got = m_codes.verify(email, scene, code, id, m_now);
                using check_t = accounts::email_codes::check;
                // Mirrors verify: the verdict is expired unless the newest code is unused,
                // strictly before its expiry, and under 3 attempts; then it is ok on an exact
                // match and wrong otherwise.
                check_t want = check_t::expired;
                if (newest && !newest->used && newest->created + code_limits().lifetime_ms > m_now &&
                    newest->attempts < code_limits().max_attempts)
                    want = code == newest->code ? check_t::ok : check_t::wrong;
                check(got == want);
                // These mirror verify's writes: a right code is used up, and a wrong one counts an
                // attempt.
                if (want == check_t::ok) newest->used = true;
                if (want == check_t::wrong) ++newest->attempts;
                break;
            }
            case 4:
                // The row is deleted and the model drops it, so the next issue is judged against
                // the previous code's time.
                if (auto newest = latest(mine)) {
                    m_codes.withdraw(newest->id);
                    mine.pop_back();
                }
                break;
            case 5: {
                // Models the lock: from the 3rd failure the lock is 1,000 ms, doubled for each
                // further failure and capped at 60,000 ms. So the 4th failure gives 2,000 ms, the
                // 8th 32,000 ms, and the 9th min(64,000, 60,000) = 60,000 ms.
                auto& f = m_failures[email];
                ++f.count;
                f.until = 0;
                if (f.count >= guard_limits().free_failures) {
                    std::int64_t lock = guard_limits().base_lock_ms;
                    for (int i = guard_limits().free_failures; i < f.count; ++i)
                        lock = std::min(lock * 2, guard_limits().max_lock_ms);
                    f.until = m_now + lock;
                }
                m_guard.failed(email, m_now);
                break;
            }
            case 6:
                // Only odd args record a success, which clears the count and the lock in both the
                // guard and the model.
                if (arg & 1) {
                    m_guard.succeeded(email);
                    m_failures.erase(email);
                }
                break;
        }
        // Takes a copy, and the lookup inserts a zero entry for a mailbox with no failures; its
        // until of 0 predicts a wait of 0.
        auto f = m_failures[email];
        check(m_guard.wait_ms(email, m_now) == std::max<std::int64_t>(f.until - m_now, 0));
    }

private:
    struct mailed {
        std::string id, code;
        std::int64_t created = 0;
        int attempts = 0;
        bool used = false;
    };
    struct failures {
        int count = 0;
        std::int64_t until = 0;
    };
    // Aggregate order follows the limits structs. Codes: 600,000 ms lifetime, 60,000 ms resend
    // gap, 3 attempts. Guard: 3 free failures, 1,000 ms base lock, 60,000 ms cap.
    static accounts::email_codes::limits code_limits() { return {600'000, 60'000, 3}; }
    static accounts::sign_in_guard::limits guard_limits() { return {3, 1'000, 60'000}; }
    // Codes are pushed and popped only at the back, so back() is always the most recently issued
    // code still recorded.
    static mailed* latest(std::vector<mailed>& v) { return v.empty() ? nullptr : &v.back(); }

    accounts::email_codes m_codes;
    accounts::sign_in_guard m_guard;
    // The model clock in milliseconds; only case 0 moves it, and it is passed as now to every
    // call.
    std::int64_t m_now = 1'765'760'000'000;
    // Keyed "email/scene", matching the pairs that issue and verify separate.
    std::map<std::string, std::vector<mailed>> m_issued;
    std::map<std::string, failures> m_failures;
};

// Bytes are taken in pairs, so a trailing odd byte is ignored; each input gets a fresh model with
// empty maps.
void rules(std::string_view in) {
    auto& db = database();
    storage::connection::transaction tx{db};  // rolled back: every input starts from nothing
    rules_model model{db};
    for (std::size_t i = 0; i + 1 < in.size(); i += 2)
        model.step(static_cast<std::uint8_t>(in[i]), static_cast<std::uint8_t>(in[i + 1]));
}

// The account object with WeChat's local stand-in, as in dev mode; no mail is sent from it.
struct object_routes {
    config::settings settings = [] {
        config::settings s;
        s.dev = true;
        s.data_dir = (std::filesystem::temp_directory_path() / "tamsa-accounts-fuzz").string();
        return s;
    }();
    boost::asio::io_context io;
    sessions::token_store tokens{database(), settings.token_lifetime_ms};
    app_context ctx{settings, database(), tokens, io};
    http::router routes;

    // Only the account object's routes are installed, so every request reaches either one of its
    // methods or no route.
    object_routes() { accounts::install_uni_id_co(routes, std::make_shared<accounts::account_service>(ctx)); }
};

// which % 5 picks the method. The raw input is the body, and its first 64 bytes also go in as the
// bearer token. For example, which 3 calls "loginByWeixin".
void object_call(std::string_view in, std::uint8_t which) {
    static object_routes o;
    static const char* methods[] = {"login", "registerUserByEmail", "resetPwdByEmail", "loginByWeixin", "bindWeixin"};
    storage::connection::transaction tx{database()};
    auto req = http::request::make("POST", std::string{"/cloud/object/uni-id-co/"} + methods[which % 5], std::string{in},
                                   {{"Content-Type", "application/json"}, {"Host", "127.0.0.1:8787"},
                                    {"Authorization", "Bearer " + std::string{in.substr(0, 64)}}});
    auto f = boost::asio::co_spawn(o.io, o.routes.handle(req), boost::asio::use_future);
    // run() returns once the context runs out of work, which leaves it stopped, so restart() is
    // needed before each input's run.
    o.io.restart();
    o.io.run();
    auto res = f.get();  // an exception escaping a route is a finding
    // Any other status, or a body that is not a JSON object holding errCode, traps; a 200 must
    // carry errCode 0.
    static const int expected[] = {200, 400, 401, 404, 409, 429, 502, 503};
    check(std::find(std::begin(expected), std::end(expected), res.status) != std::end(expected));
    auto body = nlohmann::json::parse(res.body, nullptr, false);
    check(body.is_object() && body.contains("errCode"));
    if (res.status == 200) check(body["errCode"] == 0);
}

}  // namespace

// The first byte selects the target and the rest is its input. Selector 14 gives 14 % 3 = 2, which
// is object_call, with method index 14 >> 2 = 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (selector % 3) {
        case 0: credentials(in); break;
        case 1: rules(in); break;
        case 2: object_call(in, selector >> 2); break;
    }
    return 0;
}
