// Picture queries on stored files (/files/…?x-oss-process=…): the query grammar, thumbnails
// and format changes made with libvips, the cache of results and what is refused.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/file_storage.hpp"
#include "pictures/oss_process.hpp"
#include "pictures/picture_fixtures.hpp"
#include "pictures/picture_work.hpp"
#include "support/service_fixture.hpp"

namespace tamsa::pictures {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A thumbnail request: webp at 160 pixels high and quality 80, with a v parameter after
// x-oss-process that the request must tolerate.
constexpr const char* k_thumb = "?x-oss-process=image/format,webp/resize,h_160/quality,q_80&v=1702345678901";
// A full view: format and quality only, so the size is kept; v is present but has an empty value.
constexpr const char* k_full = "?x-oss-process=image/format,webp/quality,q_80&v=";

// Each row pairs a query text with the cache key its parsed operations give, or nullptr when it
// must be refused. The keys show that operation order does not change the key, that jpeg and jpg
// share one key, and that a missing format reads as keep. Heights are accepted from 1 to 4096 and
// quality from 1 to 100; repeated operations or parameters, unknown ones, wrong case and empty
// segments are refused.
TEST(PicturesQuery, reads_the_operations_the_page_uses_and_refuses_the_rest) {
    struct row {
        const char* text;
        const char* key;  // nullptr: refused
    };
    const row rows[] = {
        {"image/format,webp/resize,h_160/quality,q_80", "webp-h160-q80"},
        {"image/format,webp/quality,q_80", "webp-q80"},
        {"image/quality,q_80/format,webp", "webp-q80"},
        {"image/resize,w_200", "keep-w200"},
        {"image/resize,h_100,w_300/format,jpeg", "jpg-h100-w300"},
        {"image/format,jpg", "jpg"},
        {"image/format,png/quality,q_1", "png-q1"},
        {"image/resize,h_4096/quality,q_100", "keep-h4096-q100"},
        {"", nullptr},
        {"image/", nullptr},
        {"video/format,webp", nullptr},
        {"image/format,gif", nullptr},
        {"image/format,webp,png", nullptr},
        {"image/format", nullptr},
        {"image/format,webp/format,png", nullptr},
        {"image/resize,h_0", nullptr},
        {"image/resize,h_4097", nullptr},
        {"image/resize,h_-5", nullptr},
        {"image/resize,h_16x", nullptr},
        {"image/resize,h_", nullptr},
        {"image/resize,h_99999999999999999999", nullptr},
        {"image/resize,h_10,h_20", nullptr},
        {"image/resize,m_fill,h_100", nullptr},
        {"image/resize", nullptr},
        {"image/quality,q_0", nullptr},
        {"image/quality,q_101", nullptr},
        {"image/quality,Q_80", nullptr},
        {"image/rotate,90", nullptr},
        {"image/watermark,text_aGk", nullptr},
        {"image/format,webp/", nullptr},
        {"image//format,webp", nullptr},
        {"image/FORMAT,webp", nullptr},
    };
    for (const auto& r : rows) {
        auto got = parse_oss_process(r.text);
        if (r.key) {
            // ASSERT rather than EXPECT, so key() is never called on an empty result.
            ASSERT_TRUE(got.ops) << r.text << ": " << got.error;
            EXPECT_EQ(got.ops->key(), r.key) << r.text;
        } else {
            EXPECT_FALSE(got.ops) << r.text;
            // A refusal must always come with a reason in error.
            EXPECT_FALSE(got.error.empty()) << r.text;
        }
    }
    EXPECT_FALSE(parse_oss_process("image/" + std::string(300, 'a')).ops);
}

// Stores files in uidA's AI-Plus folder and fetches them through the /files route; variants_of
// names the directory where rendered variants of one picture are kept, under data_dir rather than
// files_dir.
struct PicturesFiles : ::testing::Test {
    test::test_app app;
    const std::string dir = app.settings.files_dir() + "/AI-Plus/uidA/";

    void store(const std::string& name, const std::string& bytes) { cloud::write_file_atomically(dir + name, bytes); }
    http::response get(const std::string& name, const std::string& query) { return app.get("/files/AI-Plus/uidA/" + name + query); }
    // A non-200 status is recorded as a failure, but the body is still decoded, so the caller's
    // ASSERT on the optional is what stops the test.
    std::optional<test::picture_info> got_picture(const std::string& name, const std::string& query) {
        auto r = get(name, query);
        EXPECT_EQ(r.status, 200) << name << query << " " << r.body.substr(0, 200);
        return test::read_picture(r.body);
    }
    fs::path variants_of(const std::string& name) const {
        return fs::path(app.settings.data_dir) / "picture-variants" / "AI-Plus" / "uidA" / name;
    }
};

// 640 × 400 resized to height 160 keeps the ratio 1.6, giving a width of 256.
TEST_F(PicturesFiles, thumbnails_and_full_views_of_png_jpeg_webp_and_gif_are_webp) {
    for (const std::string format : {"png", "jpg", "webp", "gif"}) {
        const std::string name = "pic." + format;
        store(name, test::make_picture(format, 640, 400));
        auto thumb = get(name, k_thumb);
        ASSERT_EQ(thumb.status, 200) << format << " " << thumb.body;
        EXPECT_EQ(thumb.header("Content-Type"), "image/webp") << format;
        EXPECT_EQ(thumb.header("X-Content-Type-Options"), "nosniff");
        auto t = test::read_picture(thumb.body);
        ASSERT_TRUE(t) << format;
        EXPECT_EQ(t->format, "webp") << format;
        EXPECT_EQ(t->height, 160) << format;
        EXPECT_EQ(t->width, 256) << format << ": the aspect ratio is kept";

        auto full = got_picture(name, k_full);
        ASSERT_TRUE(full) << format;
        EXPECT_EQ(full->format, "webp");
        EXPECT_EQ(full->width, 640);
        EXPECT_EQ(full->height, 400);
    }
    // Other forms of the grammar; a small picture is never enlarged.
    store("small.png", test::make_picture("png", 100, 50));
    struct row {
        const char* query;
        test::picture_info want;
    };
    // For the 100 × 50 picture, h_160 would enlarge it, so the picture stays 100 × 50 png. w_40
    // gives 40 × 20. With w_40,h_10 the picture fits inside both limits, so the scale is min(0.4,
    // 0.2) = 0.2, giving 20 × 10.
    for (const auto& r : std::vector<row>{
             {"?x-oss-process=image/resize,h_160", {"png", 100, 50}},
             {"?x-oss-process=image/resize,w_40", {"png", 40, 20}},
             {"?x-oss-process=image/format,jpg/resize,w_40,h_10", {"jpg", 20, 10}},
             {"?v=5&x-oss-process=image/format,png", {"png", 100, 50}},
         }) {
        auto p = got_picture("small.png", r.query);
        ASSERT_TRUE(p) << r.query;
        EXPECT_EQ(p->format, r.want.format) << r.query;
        EXPECT_EQ(p->width, r.want.width) << r.query;
        EXPECT_EQ(p->height, r.want.height) << r.query;
    }
}

TEST_F(PicturesFiles, a_variant_is_kept_and_dropped_when_the_picture_is_replaced) {
    store("p.png", test::make_picture("png", 640, 400));
    // The first thumbnail request renders the picture and writes exactly one variant file.
    ASSERT_EQ(got_picture("p.png", k_thumb)->width, 256);
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(variants_of("p.png"))) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);

    // A second request is answered from the kept file: mark it to tell.
    const std::string marker = test::make_picture("webp", 7, 7);
    // Overwriting the kept variant with a 7 × 7 webp shows that the next answer is read from disk,
    // not rendered again.
    cloud::write_file_atomically(kept[0].string(), marker);
    EXPECT_EQ(get("p.png", k_thumb).body, marker);

    // Uploading over the picture forgets its variants.
    const std::string token = app.token_for("uidA");
    const std::string next = test::make_picture("png", 320, 320);
    // A multipart body with boundary B: the cloudPath field names the target, then the file field
    // carries the new 320 × 320 png.
    std::string form = "--B\r\nContent-Disposition: form-data; name=\"cloudPath\"\r\n\r\n/AI-Plus/uidA/p.png\r\n"
                       "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.png\"\r\n"
                       "Content-Type: image/png\r\n\r\n" + next + "\r\n--B--\r\n";
    auto up = app.call(http::request::make("POST", "/cloud/upload", form,
                                           {{"Content-Type", "multipart/form-data; boundary=B"},
                                            {"Authorization", "Bearer " + token},
                                            {"Host", "127.0.0.1:8787"}}));
    ASSERT_EQ(up.status, 200) << up.body;
    // The whole variant directory of the picture is gone, not just one file.
    EXPECT_FALSE(fs::exists(variants_of("p.png")));
    // The new 320 × 320 picture scaled to height 160 is 160 wide.
    EXPECT_EQ(got_picture("p.png", k_thumb)->width, 160);

    // A picture replaced behind the service's back (same name, other bytes) is not mistaken
    // for the old one either: the variant is named by the original's size and time.
    store("p.png", test::make_picture("png", 800, 200));
    // 800 × 200 at height 160 is 640 wide, so the old 256-wide variant was not reused.
    EXPECT_EQ(got_picture("p.png", k_thumb)->width, 640);
}

// A PNG whose header claims `w` × `h` pixels, with a body of a few bytes.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
    std::string png = test::make_picture("png", 2, 2);
    // Writes v big-endian at offset at, as PNG stores its integers.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // After the 8-byte signature come the header chunk's length (8..11) and type (12..15), then
    // its width at 16 and its height at 20.
    put32(16, w);
    put32(20, h);
    // The header chunk's CRC-32 covers its type and data (bytes 12..28).
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        // A bitwise reflected CRC-32; 0u - (crc & 1u) is all ones when the low bit is set, so the
        // polynomial is applied only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The stored CRC is the final complement and follows the 13 data bytes, at offset 29.
    put32(29, ~crc);
    return png;
}

TEST_F(PicturesFiles, refuses_bad_queries_huge_and_broken_pictures_and_passes_other_files) {
    store("ok.png", test::make_picture("png", 64, 64));
    // Each query must get a 400 with errCode invalid-param and a reason: an unknown operation, a
    // zero height, an unsupported format, an empty value, bytes that are not valid UTF-8, and a
    // quality of 800.
    for (const char* query : {"?x-oss-process=image/rotate,90", "?x-oss-process=image/resize,h_0",
                              "?x-oss-process=image/format,bmp", "?x-oss-process=", "?x-oss-process=%FF%FE",
                              "?x-oss-process=image/format,webp/resize,h_160/quality,q_800"}) {
        auto r = get("ok.png", query);
        EXPECT_EQ(r.status, 400) << query;
        auto body = json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << query << " " << r.body;
        EXPECT_EQ(body["errCode"], "invalid-param") << query;
        EXPECT_FALSE(body["errMsg"].get<std::string>().empty()) << query;
    }

    // Refused from the header: a whole 20000 × 20000 picture would need 1.2 GB.
    const std::string bomb = png_claiming(20000, 20000);
    // The file is under 200 bytes, so the 413 can only come from the dimensions in the header.
    ASSERT_LT(bomb.size(), 200u);
    store("bomb.png", bomb);
    auto big = get("bomb.png", k_thumb);
    EXPECT_EQ(big.status, 413) << big.body;
    // The error message must mention the resolution.
    EXPECT_NE(json::parse(big.body)["errMsg"].get<std::string>().find("分辨率"), std::string::npos);
    // 13,000,000 pixels is the limit itself (the bodies are missing either way).
    EXPECT_FALSE(render_picture(png_claiming(4000, 3250), {}).too_many_pixels);
    EXPECT_TRUE(render_picture(png_claiming(4000, 3251), {}).too_many_pixels);

    for (const std::string format : {"png", "jpg", "webp"}) {
        std::string whole = test::make_picture(format, 300, 300);
        // Half of a valid file is kept, so the header reads but the pixels do not, which gives 422
        // invalid-image.
        store("cut." + format, whole.substr(0, whole.size() / 2));
        auto cut = get("cut." + format, k_thumb);
        EXPECT_EQ(cut.status, 422) << format << " " << cut.body;
        EXPECT_EQ(json::parse(cut.body)["errCode"], "invalid-image") << format;
    }

    // Files the service does not decode (an icon, text) come back as they are.
    store("icon.ico", std::string("\0\0\1\0\1\0 icon bytes", 17));
    auto icon = get("icon.ico", k_thumb);
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.body, std::string("\0\0\1\0\1\0 icon bytes", 17));
    EXPECT_EQ(get("none.png", k_thumb).status, 404);
    // A path with .. gets a 404 even though it would resolve to ok.png.
    EXPECT_EQ(app.get(std::string("/files/AI-Plus/uidA/../uidA/ok.png") + k_thumb).status, 404);
}

// The longer side is capped at 2048 and small pictures are not enlarged: 3000 × 1000 becomes 2048
// × 683 (682.67 rounded), and 500 × 4000 becomes 256 × 2048. Input that is jpeg stays jpeg, while
// the png, webp and gif inputs come out as png.
TEST(PicturesModel, pictures_for_a_model_are_scaled_to_2048_and_keep_photographs_as_jpeg) {
    struct row {
        const char* format;
        int w, h;
        test::picture_info want;
    };
    for (const auto& r : std::vector<row>{
             {"jpg", 3000, 1000, {"jpg", 2048, 683}},
             {"png", 500, 4000, {"png", 256, 2048}},
             {"webp", 300, 200, {"png", 300, 200}},
             {"gif", 30, 20, {"png", 30, 20}},
         }) {
        auto out = picture_for_model(test::make_picture(r.format, r.w, r.h));
        ASSERT_FALSE(out.bytes.empty()) << r.format << ": " << out.error;
        auto p = test::read_picture(out.bytes);
        ASSERT_TRUE(p) << r.format;
        EXPECT_EQ(p->format, r.want.format) << r.format;
        EXPECT_EQ(p->width, r.want.width) << r.format;
        EXPECT_EQ(p->height, r.want.height) << r.format;
        EXPECT_EQ(out.width, r.want.width);
        // The content type spells jpg as image/jpeg.
        EXPECT_EQ(out.content_type, "image/" + std::string(r.want.format == std::string("jpg") ? "jpeg" : r.want.format));
    }
}

}  // namespace
}  // namespace tamsa::pictures
