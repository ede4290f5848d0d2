/*
 * Checks the request-signing helpers in two ways. First, against a shared JSON file of recorded
 * values, which this code must reproduce exactly. Second, against hand-built headers at the edges
 * of the time window and in every kind of malformed or forged shape. Each signer (token_for,
 * scf_vx, request_idx) has a verifier that returns a verdict, judged against a clock_window made
 * of a current time and a tolerance.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/check_value.hpp"

using namespace tamsa::http::check;
using nlohmann::json;

namespace {

// The path is fixed at compile time from TAMSA_REPO_DIR; a missing or unparsable file makes
// json::parse throw, which fails the test.
json vectors() {
    std::ifstream in(TAMSA_REPO_DIR "/docs/check-values.vectors.json");
    return json::parse(in);
}

// Tolerance on either side of the current time, in the same milliseconds as the timestamps (300000
// ms is five minutes).
constexpr std::int64_t window = 300'000;

}  // namespace

TEST(check_value, matches_the_shared_vectors) {
    auto v = vectors();
    std::string key = v["clientKey"], page = v["pageKey"];
    // Without this guard an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(v["tokenPair"].empty());
    for (auto& t : v["tokenPair"]) {
        EXPECT_EQ(token_for(key, t["num"].get<std::string>()), t["token"].get<std::string>());
        // The window is centred on each vector's own timestamp, so recorded values never go stale
        // as real time moves on.
        clock_window w{std::stoll(t["ts"].get<std::string>()), window};
        EXPECT_EQ(verify_token_pair(key, t["num"].get<std::string>(), t["token"].get<std::string>(), w), verdict::ok);
    }
    for (auto& t : v["scfVx"]) {
        std::string ts = t["ts"];
        EXPECT_EQ(scf_vx(key, ts, t["body"].get<std::string>()), t["value"].get<std::string>());
        EXPECT_EQ(verify_scf_vx(key, t["value"].get<std::string>(), t["body"].get<std::string>(), {std::stoll(ts), window}),
                  verdict::ok);
    }
    for (auto& t : v["requestIdx"]) {
        std::string ts = t["ts"];
        // canon must turn the vector's field object into exactly the recorded string, because
        // request_idx signs that string and not the JSON object.
        EXPECT_EQ(canon(t["fields"]), t["canon"].get<std::string>()) << t["fields"].dump();
        EXPECT_EQ(request_idx(key, page, ts, t["canon"].get<std::string>()), t["value"].get<std::string>());
        EXPECT_EQ(verify_request_idx(key, page, t["value"].get<std::string>(), t["canon"].get<std::string>(),
                                     {std::stoll(ts), window}),
                  verdict::ok);
    }
}

TEST(check_value, refuses_stale_forged_and_malformed_values) {
    const std::string key = "k";
    const std::int64_t now = 1'765'760'000'000;
    const std::string body = R"({"prompt":"hi"})";
    auto vx_at = [&](std::int64_t ts) { return scf_vx(key, std::to_string(ts), body); };
    struct row {
        std::string header;
        verdict expect;
    };
    // good has a timestamp part, a dot and a signature part; several rows below cut it apart at
    // the first dot.
    const std::string good = vx_at(now);
    const row rows[] = {
        {good, verdict::ok},
        {vx_at(now - window), verdict::ok},
        {vx_at(now + window), verdict::ok},
        {vx_at(now - window - 1), verdict::stale},
        {vx_at(now + window + 1), verdict::stale},
        {"", verdict::missing},
        {"nodot", verdict::malformed},
        {"." + good.substr(good.find('.') + 1), verdict::malformed},
        {"-5." + good.substr(good.find('.') + 1), verdict::malformed},
        {" " + good, verdict::malformed},
        {good.substr(0, good.size() - 1), verdict::malformed},
        {good + "0", verdict::malformed},
        {good.substr(0, good.size() - 1) + (good.back() == '0' ? "1" : "0"), verdict::mismatch},
        {scf_vx("other-key", std::to_string(now), body), verdict::mismatch},
        {"99999999999999999999." + std::string(64, 'a'), verdict::malformed},
    };
    for (auto& r : rows) EXPECT_EQ(verify_scf_vx(key, r.header, body, {now, window}), r.expect) << r.header;
    // The signature covers the body, so a single appended space already gives mismatch.
    EXPECT_EQ(verify_scf_vx(key, good, body + " ", {now, window}), verdict::mismatch) << "body changed after signing";

    std::string num = std::to_string(now) + ".abcdefghij";
    std::string token = token_for(key, num);
    EXPECT_EQ(verify_token_pair(key, num, token, {now, window}), verdict::ok);
    EXPECT_EQ(verify_token_pair(key, num, token, {now + window + 1, window}), verdict::stale);
    EXPECT_EQ(verify_token_pair(key, num, "", {now, window}), verdict::missing);
    EXPECT_EQ(verify_token_pair(key, std::to_string(now) + ".short", token, {now, window}), verdict::malformed);
    // Changing the case of one suffix character gives mismatch, so the comparison is
    // case-sensitive.
    EXPECT_EQ(verify_token_pair(key, std::to_string(now) + ".abcdefghiJ", token, {now, window}), verdict::mismatch);

    std::string idx = request_idx(key, "417", std::to_string(now), "q=a");
    EXPECT_EQ(verify_request_idx(key, "417", idx, "q=a", {now, window}), verdict::ok);
    // The same value checked under page key "418" fails, which shows the page key is mixed into
    // the value.
    EXPECT_EQ(verify_request_idx(key, "418", idx, "q=a", {now, window}), verdict::mismatch) << "page key is part of it";
    EXPECT_EQ(verify_request_idx(key, "417", idx, "q=b", {now, window}), verdict::mismatch);
}
