// The shared helpers of service/src/util: one UTF-8 decoder, hex and base64, random ids and
// digests, ASCII text.
#include <gtest/gtest.h>

#include <set>

#include "util/crypto.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

using namespace tamsa::util;

TEST(utf8, one_sequence_at_a_time_and_nothing_that_is_not_one) {
    struct good_row {
        std::string text;
        char32_t code_point;
        std::size_t length;
    };
    // Each row decodes at offset 0 to the given code point and byte count. The last row checks
    // that decoding stops after the first sequence even when more bytes follow.
    for (const auto& [text, cp, len] : {good_row{"a", U'a', 1}, good_row{"\xC3\xA9", 0xE9, 2},
                                        good_row{"\xE4\xBD\xA0", 0x4F60, 3}, good_row{"\xF0\x9D\x90\x80", 0x1D400, 4},
                                        good_row{"\x7F\x80", 0x7F, 1}}) {
        auto c = utf8_at(text, 0);
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->code_point, cp) << text;
        EXPECT_EQ(c->length, len) << text;
    }
    // A continuation byte, cut sequences, a wrong continuation, leads UTF-8 never uses, the end.
    for (std::string bad : {"\x80", "\xBF", "\xC3", "\xE4\xBD", "\xF0\x9D\x90", "\xC3\x41", "\xE4\x41\xA0",
                            "\xF8\x88\x80\x80\x80", "\xFF", ""})
        EXPECT_FALSE(utf8_at(bad, 0)) << bad.size();
}

TEST(utf8, readers_built_on_the_decoder) {
    // Invalid or cut bytes are dropped and decoding resumes at the next byte, as the expected
    // result shows.
    EXPECT_EQ(decode_utf8("a\xFF" "b\xE4\xBD" "c\xE4\xBD\xA0"), U"abc你") << "bytes that start nothing are skipped";
    EXPECT_EQ(utf8_length(""), 0u);
    // Counts code points, not bytes: five here.
    EXPECT_EQ(utf8_length("ab你好𝐀"), 5u);
    // A cut or broken sequence makes the whole length nullopt instead of being skipped.
    EXPECT_EQ(utf8_length("ab\xE4\xB8"), std::nullopt);
    EXPECT_EQ(utf8_length("\xC3\x41"), std::nullopt);
    // The limit counts code points, and a limit past the end returns the whole text.
    EXPECT_EQ(utf8_prefix("ab你好", 3), "ab你");
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
    EXPECT_EQ(utf8_prefix("你好", 0), "");
    EXPECT_EQ(utf8_pieces("", 4), std::vector<std::string>{});
    // A limit of 0 means no splitting at all.
    EXPECT_EQ(utf8_pieces("你好吗", 0), std::vector<std::string>{"你好吗"}) << "no limit: one piece";
    // An invalid byte still travels with its neighbour inside a piece instead of being dropped.
    EXPECT_EQ(utf8_pieces("a\xFF" "bc", 2), (std::vector<std::string>{"a\xFF", "bc"}));
}

TEST(encoding, hex_and_base64_match_their_standards) {
    EXPECT_EQ(to_hex(""), "");
    // The length is given explicitly because the bytes include a NUL.
    EXPECT_EQ(to_hex(std::string("\x00\x01\xab\xff", 4)), "0001abff");
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> base64_vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (auto [in, out] : base64_vectors) EXPECT_EQ(to_base64(in), out) << in;
}

TEST(crypto, random_ids_and_digests_have_their_shape) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto id = random_hex(12);
        // random_hex(n) yields 2n lowercase hex characters.
        EXPECT_EQ(id.size(), 24u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    // All 50 ids must differ, so a repeat fails the test.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(random_hex(32).size(), 64u);
    // BLAKE2b with a 32-byte output, unkeyed (RFC 7693's function; the empty input's known value).
    EXPECT_EQ(digest_hex(""), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_NE(digest_hex("a"), digest_hex("b"));
}

TEST(text, ascii_lower_and_trim) {
    // Bytes outside ASCII pass through unchanged.
    EXPECT_EQ(ascii_lower("Content-TYPE: Ä"), "content-type: Ä") << "only ASCII letters change";
    EXPECT_EQ(trim(" \t a b \t"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    // The second argument is the set of characters to strip.
    EXPECT_EQ(trim("\r\n x \n", " \r\n"), "x");
    EXPECT_EQ(trim_left("  x "), "x ");
}
