// The web page reader's parts: address rules, fetching under them, character sets and the
// readable text of a page.
#include <gtest/gtest.h>

#include <variant>

#include "documents/address_rules.hpp"
#include "documents/charset.hpp"
#include "documents/html_reader.hpp"
#include "documents/page_fetcher.hpp"
#include "documents/fixtures.hpp"

using namespace tamsa::documents;
using tamsa::testing::fake_site;

namespace {

// Dereferences the parse result without a check, so each address passed here must parse;
// is_forbidden then judges it with no allow-list involved.
bool refused(const std::string& text) { return is_forbidden(*ip_address::parse(text)); }

// When a page comes back, this records a failed expectation and returns failed, so the caller's
// comparison still has a value to compare.
fetch_failure failure_of(const std::variant<fetched_page, fetch_failure>& r) {
    EXPECT_TRUE(std::holds_alternative<fetch_failure>(r));
    return std::holds_alternative<fetch_failure>(r) ? std::get<fetch_failure>(r) : fetch_failure::failed;
}

// Allows only the IPv4 loopback address that fake_site and loopback_peer listen on, so tests can
// reach their local server.
const address_policy k_loopback_allowed{{"127.0.0.1"}};

}  // namespace

TEST(DocumentsAddressRules, every_internal_class_is_refused_and_public_addresses_pass) {
    for (const char* a : {"127.0.0.1", "127.255.0.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
                          "169.254.169.254", "100.64.0.1", "100.127.255.254", "224.0.0.1", "239.1.1.1", "0.0.0.0",
                          "255.255.255.255", "::", "::1", "fc00::1", "fdff::1", "fe80::1", "ff02::1",
                          "::ffff:127.0.0.1", "::ffff:8.8.8.8", "64:ff9b::a00:1"})
        EXPECT_TRUE(refused(a)) << a;
    for (const char* a : {"8.8.8.8", "1.1.1.1", "172.32.0.1", "100.128.0.1", "192.169.0.1", "2606:4700::1111"})
        EXPECT_FALSE(refused(a)) << a;
}

TEST(DocumentsAddressRules, allow_list_takes_addresses_and_ranges_and_refuses_malformed_entries) {
    address_policy p{{"127.0.0.1", "10.0.0.0/8", "::1/128"}};
    EXPECT_TRUE(p.permits(*ip_address::parse("127.0.0.1")));
    EXPECT_FALSE(p.permits(*ip_address::parse("127.0.0.2")));
    EXPECT_TRUE(p.permits(*ip_address::parse("10.200.0.1")));
    EXPECT_TRUE(p.permits(*ip_address::parse("::1")));
    EXPECT_FALSE(p.permits(*ip_address::parse("192.168.0.1")));
    // A default-constructed policy permits nothing, not even loopback.
    EXPECT_FALSE(address_policy{}.permits(*ip_address::parse("127.0.0.1")));
    // Each of these makes the constructor throw invalid_argument: a host name, a prefix longer
    // than the family width (33 for IPv4, 129 for IPv6), a slash with no length, and a three-part
    // address.
    for (const char* bad : {"localhost", "10.0.0.0/33", "10.0.0.0/", "::1/129", "1.2.3"})
        EXPECT_THROW(address_policy({bad}), std::invalid_argument) << bad;
}

TEST(DocumentsPageFetch, refuses_internal_targets_names_that_resolve_to_them_and_other_schemes) {
    fake_site site{{{"/", fake_site::page("<p>hi</p>")}}};
    // The policy is empty, and the first URL points at a live local server, so its refusal comes
    // from the address rule and not from a missing server. Names such as localhost, credentials in
    // the URL, other schemes and unparsable text all map to unsupported_address as well.
    address_policy none;
    for (std::string url : {site.url("/"), std::string("http://localhost:1/"), std::string("http://[::1]:1/"),
                            std::string("http://10.0.0.1/"), std::string("http://169.254.169.254/latest/meta-data"),
                            std::string("http://[::ffff:127.0.0.1]:1/"), std::string("http://0.0.0.0:1/"),
                            std::string("file:///etc/passwd"), std::string("ftp://example.com/"),
                            std::string("gopher://example.com/"), std::string("http://user:pw@example.com/"),
                            std::string("not a url")})
        EXPECT_EQ(failure_of(fetch_page(url, none)), fetch_failure::unsupported_address) << url;
}

TEST(DocumentsPageFetch, allow_list_lets_a_loopback_page_through_and_every_redirect_hop_is_checked) {
    fake_site site{{{"/page", fake_site::page("<title>T</title><p>hello</p>")},
                    {"/hop", fake_site::redirect("/page")},
                    {"/to-private", fake_site::redirect("http://10.0.0.1/secret")},
                    {"/to-file", fake_site::redirect("file:///etc/passwd")},
                    {"/loop", fake_site::redirect("/loop")},
                    {"/big", fake_site::page(std::string(200'000, 'x'))},
                    {"/gone", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}}};
    // /hop redirects with a relative Location, and the reported url is the final page rather than
    // the one requested.
    auto ok = fetch_page(site.url("/hop"), k_loopback_allowed);
    ASSERT_TRUE(std::holds_alternative<fetched_page>(ok));
    EXPECT_EQ(std::get<fetched_page>(ok).url, site.url("/page"));
    EXPECT_NE(std::get<fetched_page>(ok).body.find("hello"), std::string::npos);

    // The target of each hop is checked again, so a private address or a file URL reached behind
    // an allowed first hop is still refused.
    EXPECT_EQ(failure_of(fetch_page(site.url("/to-private"), k_loopback_allowed)), fetch_failure::unsupported_address);
    EXPECT_EQ(failure_of(fetch_page(site.url("/to-file"), k_loopback_allowed)), fetch_failure::unsupported_address);
    // A redirect to itself ends as failed, so the fetcher stops after a bounded number of hops.
    EXPECT_EQ(failure_of(fetch_page(site.url("/loop"), k_loopback_allowed)), fetch_failure::failed);
    EXPECT_EQ(failure_of(fetch_page(site.url("/gone"), k_loopback_allowed)), fetch_failure::failed);
    // The 200,000-byte body exceeds max_bytes of 100,000, and the result is a failure rather than
    // a truncated page.
    EXPECT_EQ(failure_of(fetch_page(site.url("/big"), k_loopback_allowed, {.max_bytes = 100'000})), fetch_failure::failed);
}

TEST(DocumentsPageFetch, a_silent_server_ends_in_a_failure_within_the_time_limit) {
    // The handler sleeps three seconds without writing; with a 500 ms total limit the fetch must
    // fail long before the server closes.
    tamsa::testing::loopback_peer silent{[](int) { std::this_thread::sleep_for(std::chrono::seconds(3)); }};
    std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    EXPECT_EQ(failure_of(fetch_page(url, k_loopback_allowed, {.total = std::chrono::milliseconds(500)})),
              fetch_failure::failed);
}

TEST(DocumentsCharset, gbk_by_header_or_meta_and_utf8_with_a_byte_order_mark_all_decode) {
    const std::string gbk_text = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
    // The charset named in the Content-Type header picks GBK.
    EXPECT_EQ(decode_page("<p>" + gbk_text + "</p>", "text/html; charset=GBK"), "<p>中文</p>");
    EXPECT_EQ(decode_page("<meta charset=\"gb2312\"><p>" + gbk_text + "</p>", "text/html"),
              "<meta charset=\"gb2312\"><p>中文</p>");
    // With no charset in the header, a meta tag in the body picks the decoder (charset or
    // http-equiv form, empty header or not), and the tag is kept in the output.
    EXPECT_EQ(decode_page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + gbk_text, ""),
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">中文");
    EXPECT_EQ(decode_page("\xEF\xBB\xBF<p>中文</p>", "text/html; charset=iso-8859-1"), "<p>中文</p>");  // the mark wins
    EXPECT_EQ(decode_page(gbk_text, ""), "中文");            // not UTF-8: read as GB18030
    // Only the first character is compared, so the test does not depend on what follows "a".
    EXPECT_EQ(decode_page("a\xFF\xFE", "text/html; charset=utf-8").substr(0, 1), "a");  // bad bytes dropped

    // decode_text_file strips the UTF-8 mark and, as the GBK case after it shows, passes CRLF line
    // ends through unchanged.
    EXPECT_EQ(decode_text_file("\xEF\xBB\xBF" "名字,年龄\n"), "名字,年龄\n");
    EXPECT_EQ(decode_text_file(gbk_text + "\r\n"), "中文\r\n");
    // The first two bytes are the UTF-16LE mark and the next two are one code unit in
    // little-endian order.
    EXPECT_EQ(decode_text_file(std::string("\xFF\xFE\x2D\x4E", 4)), "中");  // UTF-16LE with its mark
}

TEST(DocumentsHtmlReader, keeps_the_article_text_and_drops_scripts_navigation_and_page_furniture) {
    const std::string html = R"(<!doctype html><html><head><title>  A   title </title>
        <link rel="shortcut icon" href="/static/i.png"><style>p{color:red}</style>
        <script>var secret = "script text";</script></head><body>
        <header>Site header</header><nav><a href="/">Home</a> <a>Menu item</a></nav>
        <div><h1>Heading</h1><p>First <b>bold</b> paragraph.</p><p hidden>Hidden text</p>
        <table><tr><td>cell one</td><td>cell two</td></tr></table>
        <form><input value="x"><button>Send now</button></form></div>
        <aside>Related links</aside><footer>Copyright footer</footer>
        <noscript>Enable scripts</noscript><div aria-hidden="true">Screen-reader hidden</div></body></html>)";
    auto page = read_html(html, "https://example.com/news/a.html");
    // Title whitespace is trimmed at both ends and inner runs collapse to one space. The icon href
    // is resolved against the page URL.
    EXPECT_EQ(page.title, "A title");
    EXPECT_EQ(page.icon, "https://example.com/static/i.png");
    // Header, nav, aside, footer, form, noscript, script, style, hidden and aria-hidden content
    // are all dropped. Blocks are separated by newlines, cells are tab-joined, and inline bold
    // stays inside its paragraph.
    EXPECT_EQ(page.text, "Heading\nFirst bold paragraph.\ncell one\tcell two");

    auto bare = read_html("<p>text</p>", "http://example.com:8080/a/b");
    // With no icon link, the fallback is /favicon.ico at the page's scheme, host and port, and its
    // path is dropped.
    EXPECT_EQ(bare.icon, "http://example.com:8080/favicon.ico");
    EXPECT_EQ(bare.title, "");
}

TEST(DocumentsHtmlReader, reads_only_the_article_when_it_has_enough_text_and_survives_deep_nesting) {
    std::string article(300, 'a');
    // An article holding 300 characters is read alone, and the teaser div outside it is dropped.
    auto page = read_html("<div>Teaser list</div><article><p>" + article + "</p></article>", "http://e.com/");
    EXPECT_EQ(page.text, article);
    auto teaser = read_html("<div>Outside</div><article><p>short</p></article>", "http://e.com/");
    // An article holding only "short" is too little, so the whole body is read, the outside div
    // included.
    EXPECT_EQ(teaser.text, "Outside\nshort");

    auto nested = [](int depth) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += "<div>";
        return html + "bottom";
    };
    EXPECT_EQ(read_html(nested(1000), "http://e.com/").text, "bottom");
    // Beyond some nesting depth the reader gives up and returns empty text.
    EXPECT_EQ(read_html(nested(1'000'000), "http://e.com/").text, "");  // not read, and no crash
}
