// Text out of each accepted document format, and refusals for damaged ones.
#include <gtest/gtest.h>

#include <variant>

#include "documents/doc_converter.hpp"
#include "documents/document_text.hpp"
#include "documents/fixtures.hpp"
#include "documents/token_count.hpp"
#include "documents/zip_reader.hpp"

using namespace tamsa::documents;
using tamsa::testing::make_docx;
using tamsa::testing::make_pdf;
using tamsa::testing::make_zip;

namespace {

// Returns the extracted text, or an empty string after recording a failed expectation tagged with
// the extension, so the comparison that follows still runs and names the format.
std::string text_of(std::string_view ext, const std::string& bytes) {
    auto r = document_text(ext, bytes);
    EXPECT_TRUE(std::holds_alternative<std::string>(r)) << ext;
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}

// True only for an extract_failure equal to damaged; a text result and any other failure kind both
// give false.
bool damaged(std::string_view ext, const std::string& bytes) {
    auto r = document_text(ext, bytes);
    return std::holds_alternative<extract_failure>(r) && std::get<extract_failure>(r) == extract_failure::damaged;
}

std::string xlsx() {
    return make_zip({
        {"xl/workbook.xml",
         R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="成绩" sheetId="1" r:id="rId1"/><sheet name="Two" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml", R"(<sst><si><t>姓名</t></si><si><r><t>Ali</t></r><r><t>ce</t></r></si></sst>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>分数</t></is></c></row>)"
         R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="b"><v>1</v></c><c r="C2"><v>98.5</v></c></row></sheetData></worksheet>)"},
        {"xl/worksheets/sheet2.xml", R"(<worksheet><sheetData><row><c><v>7</v></c></row></sheetData></worksheet>)"},
    });
}

}  // namespace

TEST(DocumentsText, each_format_gives_its_text) {
    // The three leading bytes are the UTF-8 byte order mark, and the expected text shows it
    // stripped.
    EXPECT_EQ(text_of(".txt", "\xEF\xBB\xBFplain 文本"), "plain 文本");
    EXPECT_EQ(text_of(".csv", "\xC3\xFB\xD7\xD6,1\n"), "名字,1\n");  // GBK
    EXPECT_EQ(text_of(".md", "# Title\n"), "# Title\n");

    const std::string body =
        R"(<w:p><w:r><w:t xml:space="preserve">Hello </w:t></w:r><w:r><w:t>世界</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b1</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>more</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>End</w:t><w:tab/><w:t>x</w:t></w:r></w:p>)";
    // Each paragraph ends with a newline except the last. Cells in a row are joined by a tab, and
    // two paragraphs inside one cell are joined by a space. w:tab becomes a tab, and
    // xml:space="preserve" keeps the space after Hello.
    EXPECT_EQ(text_of(".docx", make_docx(body)), "Hello 世界\na1\tb1 more\nEnd\tx");

    // Each sheet is headed by "# name" in workbook order. Cells are placed by column letter, so
    // the absent B1 leaves an empty field between two tabs. t="s" indexes sharedStrings, where
    // entry 1 joins its runs into Alice, and t="b" with 1 prints TRUE. Sheet2's absolute target
    // /xl/... resolves the same way as the relative one.
    EXPECT_EQ(text_of(".xlsx", xlsx()), "# 成绩\n姓名\t\t分数\nAlice\tTRUE\t98.5\n# Two\n7");
    // Only the start of the result is checked (find returns 0), so anything the PDF reader appends
    // after the text does not matter.
    EXPECT_EQ(text_of(".pdf", make_pdf("Hello PDF world")).find("Hello PDF world"), 0u);
}

TEST(DocumentsText, damaged_and_encrypted_files_are_refused_not_crashed_on) {
    const std::string docx = make_docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
    EXPECT_TRUE(damaged(".docx", docx.substr(0, docx.size() / 2)));              // truncated zip
    EXPECT_TRUE(damaged(".docx", make_zip({{"other.xml", "<a/>"}})));           // a zip, but no document
    EXPECT_TRUE(damaged(".docx", make_docx("<w:p><w:r><w:t>unclosed")));        // malformed XML
    EXPECT_TRUE(damaged(".xlsx", "PK\x03\x04 garbage"));
    EXPECT_TRUE(damaged(".pdf", "%PDF-1.4\nthis is not a pdf at all"));
    EXPECT_TRUE(damaged(".pdf", make_pdf("secret", /*encrypted=*/true)));
    EXPECT_TRUE(damaged(".doc", "plain text renamed to .doc"));
}

TEST(DocumentsText, a_zip_bomb_stops_at_the_cap_on_uncompressed_bytes) {
    // 40 MiB of zeros compress to about 40 KiB; the reader gives up at 32 MiB.
    std::string zeros(40 * 1024 * 1024, '0');
    // The member is compressed because stored defaults to false, so the archive is small and only
    // inflating it crosses the cap.
    EXPECT_TRUE(damaged(".docx", make_zip({{"word/document.xml", zeros}})));
}

TEST(DocumentsText, doc_goes_through_the_converter_or_gets_a_clear_refusal) {
    // The eight signature bytes that both doc_text calls put in front of their payload.
    std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // A converter name that cannot be found gives nullopt rather than an exception. The throwing
    // check that follows runs only where the shell finds a catdoc binary; elsewhere this test
    // checks nullopt alone.
    EXPECT_EQ(doc_text(ole + "rest", {}, "tamsa-no-such-converter"), std::nullopt);
    // A file with the right signature but no Word content: the converter fails, the reader refuses.
    if (std::system("command -v catdoc >/dev/null 2>&1") == 0)
        EXPECT_THROW(doc_text(ole + std::string(600, '\0')), unreadable);
}

TEST(DocumentsTokens, cjk_characters_count_one_and_ascii_words_one_per_four_letters) {
    struct row {
        const char* text;
        std::size_t tokens;
    } rows[] = {
        {"", 0},
        {"   \n\t", 0},
        {"中文字符", 4},
        {"hello", 2},                 // 5 letters
        {"The cat sat.", 4},          // the, cat, sat, "."
        {"internationalization", 5},  // 20 letters
        {"我爱 Beijing，2024年！", 8},  // 我 爱 Beijing(2) ， 2024 年 ！
        {"\xFF\xFE", 2},              // broken bytes count as characters
    };
    // Each CJK character or full-width mark counts as one token. An ASCII word costs letters/4
    // rounded up, so 5 letters give 2 and 20 give 5. A number like 2024 and an ASCII mark count
    // one each, and every invalid byte counts as a character. In the mixed row, 我 1 + 爱 1 +
    // Beijing 2 + ， 1 + 2024 1 + 年 1 + ！ 1 makes 8.
    for (auto& r : rows) EXPECT_EQ(count_tokens(r.text), r.tokens) << r.text;
}
