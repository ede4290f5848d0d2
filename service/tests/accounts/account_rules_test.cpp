// Credentials, the sign-in guard and mailed codes, each against its own fresh database (SQLite
// and PostgreSQL).
#include <gtest/gtest.h>

#include "accounts/account_store.hpp"
#include "accounts/attempt_limiter.hpp"
#include "accounts/credentials.hpp"
#include "storage/sqlite/connection.hpp"
#include "support/postgres_server.hpp"
#include "util/crypto.hpp"

using namespace tamsa::accounts;

// The accepted passwords are 6 to 16 letters and digits with both kinds present. The refused ones
// cover empty input, 4 and 5 characters, letters only, digits only, punctuation, a space, 17
// characters, non-ASCII text and a trailing newline.
TEST(Credentials, PasswordFormat) {
    for (const char* good : {"abc123", "A1f7C8v4E5h8X5n1", "1a1a1a", "Passw0rd"}) EXPECT_TRUE(password_format_ok(good)) << good;
    for (const char* bad : {"", "ab12", "abc12", "abcdefgh", "12345678", "abc123!", "abc 123", "A1f7C8v4E5h8X5n1i",
                            "密码abc123", "abc123\n"})
        EXPECT_FALSE(password_format_ok(bad)) << bad;
}

// The local part may use dots, hyphens and underscores, and domain labels may use hyphens. The
// 50-character address passes.
TEST(Credentials, EmailFormat) {
    for (const char* good : {"a@b.cn", "first.last-x_y@mail.example.com", "u@sub.domain.museum", "A1@B2.C3", "x@a-b.io",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@b.cn"})  // 50 characters
        EXPECT_TRUE(email_format_ok(good)) << good;
    // The refusals include a one-letter top-level label, "toolong7" as the last label, and an
    // empty local part or label. They also cover a doubled dot or at-sign, a missing dot, a space,
    // a header injected after CRLF, a plus tag, an underscore in the domain, and the 50-character
    // address with one more letter.
    for (const char* bad : {"", "a@b.c", "a@b.toolong7", "@b.cn", "a@.cn", "a@b..cn", "a@cn", "a b@c.cn", "a@b.cn\r\nBcc: x@y.cn",
                            "a+tag@b.cn", "a@b_c.cn", "a@@b.cn", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@b.cn"})
        EXPECT_FALSE(email_format_ok(bad)) << bad;
    // Both the local part and the domain are lowercased.
    EXPECT_EQ(normalize_email("Ab@Mail.CN"), "ab@mail.cn");
}

// Two hashes of the same password must differ, so each call salts anew. An empty or malformed
// stored hash makes verify_password return false rather than throw.
TEST(Credentials, PasswordHashIsSaltedArgon2idAndVerifies) {
    auto h1 = hash_password("abc123");
    auto h2 = hash_password("abc123");
    EXPECT_EQ(h1.rfind("$argon2id$", 0), 0u);
    EXPECT_NE(h1, h2);
    EXPECT_TRUE(verify_password(h1, "abc123"));
    EXPECT_FALSE(verify_password(h1, "abc124"));
    EXPECT_FALSE(verify_password("", "abc123"));
    EXPECT_FALSE(verify_password("not a hash", "abc123"));
}

// Fifty draws, because a single random value could have the right shape by chance. Codes are six
// decimal digits. random_hex(12) gives 24 lowercase hex characters.
TEST(Credentials, RandomValuesHaveTheirShape) {
    for (int i = 0; i < 50; ++i) {
        auto code = random_code();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(tamsa::util::random_hex(12).find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(tamsa::util::random_hex(12).size(), 24u);
}

// These lines give the TEST_P cases their AccountStore and SignInGuard fixtures. GetParam() names
// the backend handed to fresh_database.
TAMSA_ON_EACH_BACKEND(AccountStore);
TAMSA_ON_EACH_BACKEND(SignInGuard);

// An empty email or openid means the account has none. So w, created with only an openid, must not
// be found by by_email(""), and likewise a by by_openid("").
TEST_P(AccountStore, EmailAndOpenidAreUniqueAcrossAccounts) {
    tamsa::storage::connection db{tamsa::test::fresh_database(GetParam())};
    account_store store{db};
    auto a = store.create("a@b.cn", "h", "", "n", 1);
    auto w = store.create("", "", "openid-1", "w", 2);
    ASSERT_TRUE(a && w);
    EXPECT_EQ(store.by_email("a@b.cn")->uid, a->uid);
    EXPECT_EQ(store.by_openid("openid-1")->uid, w->uid);
    EXPECT_FALSE(store.by_email(""));  // WeChat-only accounts have no address to match
    EXPECT_FALSE(store.by_openid(""));
    // Taken values are refused, and the refusal changes nothing.
    EXPECT_FALSE(store.create("a@b.cn", "h", "", "n", 3));
    EXPECT_FALSE(store.bind_email(w->uid, "a@b.cn", "h"));
    EXPECT_FALSE(store.bind_openid(a->uid, "openid-1"));
    EXPECT_EQ(store.by_email("a@b.cn")->uid, a->uid);
    EXPECT_EQ(store.by_openid("openid-1")->uid, w->uid);
    // Counting rows directly shows that the refused create left no partial account behind.
    EXPECT_EQ(*db.query_int("SELECT count(*) FROM account"), 2);
    // The bind succeeds because a had no openid yet and openid-2 is unused.
    EXPECT_TRUE(store.bind_openid(a->uid, "openid-2"));
    EXPECT_EQ(store.by_openid("openid-2")->uid, a->uid);
}

// The settings {5, 30'000, 100'000} act as five misses before a lock, a first lock of 30 s and a
// ceiling of 100 s. Misses one to four wait 0, and the fifth locks for 30'000 ms.
TEST_P(SignInGuard, LocksAfterRepeatedFailuresWithGrowingDelay) {
    tamsa::storage::connection db{tamsa::test::fresh_database(GetParam())};
    sign_in_guard guard{db, {5, 30'000, 100'000}};
    std::int64_t t = 1'000'000;
    for (int i = 0; i < 4; ++i) {
        guard.failed("a@b.cn", t);
        EXPECT_EQ(guard.wait_ms("a@b.cn", t), 0) << "failure " << i + 1;
    }
    guard.failed("a@b.cn", t);
    EXPECT_EQ(guard.wait_ms("a@b.cn", t), 30'000);
    // wait_ms returns the time left, so 30'000 - 29'999 = 1.
    EXPECT_EQ(guard.wait_ms("a@b.cn", t + 29'999), 1);
    EXPECT_EQ(guard.wait_ms("other@b.cn", t), 0);
    t += 30'000;
    EXPECT_EQ(guard.wait_ms("a@b.cn", t), 0);
    guard.failed("a@b.cn", t);  // one more miss after the lock doubles it
    // The lock length is 30'000 doubled, counted from this miss.
    EXPECT_EQ(guard.wait_ms("a@b.cn", t), 60'000);
    t += 60'000;
    guard.failed("a@b.cn", t);
    // Doubling 60'000 gives 120'000, which is held at the 100'000 ceiling.
    EXPECT_EQ(guard.wait_ms("a@b.cn", t), 100'000);  // capped
    guard.succeeded("a@b.cn");
    guard.failed("a@b.cn", t);
    EXPECT_EQ(guard.wait_ms("a@b.cn", t), 0);  // a success starts the count afresh
}

// The settings {2, 1'000, 3} allow two takes per key per 1'000 ms window in a table of three keys.
// take returns 0 when allowed, otherwise the ms until the key's window ends. The third take at
// t+400 gets t+1'000 - (t+400) = 600.
TEST(AttemptLimiter, CountsPerKeyWithinItsWindowAndForgetsOldKeysWhenFull) {
    attempt_limiter limit{2, 1'000, 3};
    std::int64_t t = 5'000;
    EXPECT_EQ(limit.take("1.2.3.4", t), 0);
    EXPECT_EQ(limit.take("1.2.3.4", t + 100), 0);
    EXPECT_EQ(limit.take("1.2.3.4", t + 400), 600) << "until the window that began at t ends";
    EXPECT_EQ(limit.take("5.6.7.8", t + 400), 0) << "other keys are separate";
    limit.give_back("1.2.3.4");
    EXPECT_EQ(limit.take("1.2.3.4", t + 500), 0) << "a returned attempt can be used again";
    // At exactly t+1'000 the window that began at t is over, so the boundary instant opens a new
    // window.
    EXPECT_EQ(limit.take("1.2.3.4", t + 1'000), 0) << "a new window";
    // Full table: expired keys make room; with none expired, new keys pass uncounted.
    EXPECT_EQ(limit.take("k3", t + 1'000), 0);
    EXPECT_EQ(limit.take("k4", t + 1'400), 0) << "5.6.7.8's window is over, its slot is reused";
    EXPECT_EQ(limit.take("k4", t + 1'400), 0);
    EXPECT_GT(limit.take("k4", t + 1'400), 0) << "k4 is counted";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(limit.take("k5", t + 1'401), 0);
}

// Two connections to one PostgreSQL database stand in for two service instances. Limiters with the
// same scope name share counts, while a different scope keeps its own.
TEST(AttemptLimiter, InstancesOnOnePostgresDatabaseCountTogether) {
    const std::string url = tamsa::test::shared_postgres().new_database();
    tamsa::storage::connection first{url}, second{url};  // two instances
    attempt_limiter a{2, 1'000, first, "per_address"}, b{2, 1'000, second, "per_address"};
    attempt_limiter other_scope{2, 1'000, first, "per_mailbox"};
    std::int64_t t = 5'000;
    EXPECT_EQ(a.take("1.2.3.4", t), 0);
    EXPECT_EQ(b.take("1.2.3.4", t + 100), 0);
    EXPECT_EQ(a.take("1.2.3.4", t + 400), 600) << "the other instance's attempt counts";
    // b's refused take still reports 600, so the window still starts at t; refusals neither count
    // nor restart it.
    EXPECT_EQ(b.take("1.2.3.4", t + 400), 600) << "refusals do not move the window";
    EXPECT_EQ(other_scope.take("1.2.3.4", t + 400), 0) << "each limiter counts apart";
    b.give_back("1.2.3.4");
    EXPECT_EQ(a.take("1.2.3.4", t + 500), 0) << "an attempt returned on either is free again";
    // Only the one returned attempt was freed, so the next take is refused again.
    EXPECT_GT(a.take("1.2.3.4", t + 500), 0);
    EXPECT_EQ(b.take("1.2.3.4", t + 1'000), 0) << "a new window";
}

// reserve counts an attempt as soon as it starts, so concurrent guesses cannot slip past the limit
// while their passwords are still being checked.
TEST_P(SignInGuard, ReserveCountsTheAttemptBeforeThePasswordIsChecked) {
    tamsa::storage::connection db{tamsa::test::fresh_database(GetParam())};
    sign_in_guard guard{db, {5, 30'000, 100'000}};
    std::int64_t t = 1'000'000;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.reserve("a@b.cn", t), 0) << "attempt " << i + 1;
    EXPECT_EQ(guard.reserve("a@b.cn", t), 30'000) << "five guesses in flight lock the sixth";
    guard.succeeded("a@b.cn");
    EXPECT_EQ(guard.reserve("a@b.cn", t), 0) << "a right password clears the reservations";
}

class EmailCodes : public ::testing::TestWithParam<std::string> {
protected:
    // Each test builds its own fixture, so every case gets a fresh database on each backend.
    tamsa::storage::connection db{tamsa::test::fresh_database(GetParam())};
    // The settings {600'000, 60'000, 3} act as a 10-minute lifetime, a 60 s gap between sends and
    // three wrong tries.
    email_codes codes{db, {600'000, 60'000, 3}};
    std::int64_t t = 10'000'000;
    using check = email_codes::check;
};
INSTANTIATE_TEST_SUITE_P(backends, EmailCodes, ::testing::ValuesIn(tamsa::test::database_backends));

// verify takes address, scene, code, optional id and time. A code checked against another address
// or scene reports expired rather than wrong, and a code that has succeeded once is gone.
TEST_P(EmailCodes, RightCodeWorksOnceAndOnlyForItsAddressAndScene) {
    auto c = codes.issue("a@b.cn", "register", t);
    ASSERT_EQ(c.retry_in_ms, 0);
    EXPECT_EQ(codes.verify("x@b.cn", "register", c.code, "", t), check::expired);
    EXPECT_EQ(codes.verify("a@b.cn", "reset-pwd-by-email", c.code, "", t), check::expired);
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "", t), check::ok);
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "", t), check::expired);
}

TEST_P(EmailCodes, ExpiresAfterItsLifetime) {
    auto c = codes.issue("a@b.cn", "register", t);
    // At exactly t+600'000 the code has already expired, so the lifetime excludes its end.
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "", t + 600'000), check::expired);
}

TEST_P(EmailCodes, DiesAfterTooManyWrongAttempts) {
    auto c = codes.issue("a@b.cn", "register", t);
    // The wrong guess is picked to differ from the issued code whatever that code turned out to
    // be.
    std::string wrong = c.code == "000000" ? "000001" : "000000";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(codes.verify("a@b.cn", "register", wrong, "", t), check::wrong);
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "", t), check::expired);
}

TEST_P(EmailCodes, ResendWaitsForTheGapAndTheNewestCodeCounts) {
    auto first = codes.issue("a@b.cn", "register", t);
    auto early = codes.issue("a@b.cn", "register", t + 59'000);
    // 60'000 - 59'000 leaves 1'000 ms to wait, and no code is issued.
    EXPECT_EQ(early.retry_in_ms, 1'000);
    EXPECT_TRUE(early.code.empty());
    EXPECT_EQ(codes.issue("a@b.cn", "reset-pwd-by-email", t + 1).retry_in_ms, 0);  // scenes are apart
    auto second = codes.issue("a@b.cn", "register", t + 60'000);
    ASSERT_EQ(second.retry_in_ms, 0);
    // Codes are random and the two may coincide, in which case the old code would check as right.
    if (first.code != second.code)
        EXPECT_EQ(codes.verify("a@b.cn", "register", first.code, "", t + 60'001), check::wrong);
    EXPECT_EQ(codes.verify("a@b.cn", "register", second.code, "", t + 60'001), check::ok);
}

TEST_P(EmailCodes, WithdrawnCodeNeitherWorksNorHoldsBackTheNext) {
    auto c = codes.issue("a@b.cn", "register", t);
    // withdraw takes the issued id. Once withdrawn, the code neither verifies nor counts toward
    // the resend gap.
    codes.withdraw(c.id);
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "", t), check::expired);
    EXPECT_EQ(codes.issue("a@b.cn", "register", t + 1).retry_in_ms, 0);
}

TEST_P(EmailCodes, ByIdTheIdMustMatchTheAddress) {
    auto c = codes.issue("a@b.cn", "register", t);
    // When an id is given it must belong to the issued code and the address. A well-formed but
    // unissued id, or the right id with another address, reports expired.
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, "ffffffffffffffffffffffff", t), check::expired);
    EXPECT_EQ(codes.verify("z@b.cn", "register", c.code, c.id, t), check::expired);
    EXPECT_EQ(codes.verify("a@b.cn", "register", c.code, c.id, t), check::ok);
}
