// The build step's own pieces: walking, compressing, digests and the generated source.
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <filesystem>
#include <fstream>

#include "embed.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsa::embed;

// Each test gets its own directory, named by process id and test name, so concurrent runs do not
// share files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("embed-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run with the same id and name are cleared first.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& rel, const std::string& bytes) {
        fs::create_directories((root / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // collect_files reads it.
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    fs::path root;
};

TEST_F(TempDir, CollectsEveryFileUnderItsSlashKeySortedWithoutTheStamp) {
    write("index.html", "<html>");
    write("assets/js/a b.js", "x");
    // The explicit length keeps the embedded NUL; the check on files[2] confirms all 5 bytes
    // survive, since sorting puts this key third.
    write("assets/woff2/KaTeX.woff2", std::string("wOF2\0", 5));
    write(".hidden", "h");
    // The expected keys below include .hidden but not .stamp, and they include the empty x.txt.
    write(".stamp", "");
    write("deep/er/still/x.txt", "");
    const auto files = collect_files(root);
    std::vector<std::string> keys;
    for (const auto& f : files) keys.push_back(f.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/.hidden", "/assets/js/a b.js", "/assets/woff2/KaTeX.woff2",
                                              "/deep/er/still/x.txt", "/index.html"}));
    EXPECT_EQ(files[2].bytes.size(), 5u);
    EXPECT_THROW(collect_files(root / "missing"), std::runtime_error);
}

TEST(Embed, BrotliStreamsDecodeToTheOriginal) {
    for (const std::string& original : {std::string(), std::string("a"), std::string(100000, 'z'),
                                        std::string("\0\xff\x80 binary", 10)}) {
        const auto packed = brotli_compress(original, 11);
        // The buffer holds exactly the original size, so decoding succeeds only if the output
        // fits, and `size` comes back as the decoded length.
        std::string out(original.size(), '\0');
        std::size_t size = out.size();
        ASSERT_EQ(BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &size,
                                          reinterpret_cast<uint8_t*>(out.data())),
                  BROTLI_DECODER_RESULT_SUCCESS);
        EXPECT_EQ(out.substr(0, size), original);
    }
}

TEST(Embed, ScriptDigestsTakeThePolicySourceForm) {
    // The expected values are standard padded base64 digests wrapped in single quotes, the source
    // form a policy expects.
    EXPECT_EQ(csp_sha256(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(csp_sha256("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(Embed, StringLiteralsEscapeWhatWouldChangeTheirMeaning) {
    EXPECT_EQ(cxx_string_literal("ab"), "\"ab\"");
    // Quote, backslash and question mark become three-digit octal escapes, for example '"' becomes
    // \042.
    EXPECT_EQ(cxx_string_literal("\"\\?"), "\"\\042\\134\\077\"");
    // An escape followed by a digit must not swallow it.
    EXPECT_EQ(cxx_string_literal(std::string("\0" "1", 2)), "\"\\0001\"");
    const auto long_literal = cxx_string_literal(std::string(1000, 'x'));
    // Long input is split into adjacent literals joined by quote, newline, quote.
    EXPECT_NE(long_literal.find("\"\n\""), std::string::npos);
}

TEST(Embed, GeneratedSourceNamesTheFunctionAndListsScripts) {
    const std::vector<source_file> files{{"/index.html", "<html>"}, {"/a.js", "1"}, {"/b.css", "x"}};
    // The qualified name is split at its last "::" into the namespace and the function name.
    const auto src = generate_source(files, {"my::ns::table", 5});
    EXPECT_NE(src.find("namespace my::ns {"), std::string::npos);
    EXPECT_NE(src.find("const tamsa::asset_table& table()"), std::string::npos);
    // Only a.js counts as a script here, so the digest table has exactly one entry.
    EXPECT_NE(src.find("std::span(script_digests, 1)"), std::string::npos);
    // substr(1, 10) skips the opening quote and matches part of the digest itself.
    EXPECT_NE(src.find(csp_sha256("1").substr(1, 10)), std::string::npos);
    EXPECT_THROW(generate_source({{"/a", "1"}, {"/a", "2"}}, {}), std::runtime_error);
}

} // namespace
