#pragma once
// What the reader keeps of a web page: its title, its icon and the text a person would read,
// without scripts, styles, navigation, headers, footers, asides and forms.
#include <string>
#include <string_view>

namespace tamsa::documents {

struct page_text {
    std::string title;
    std::string icon;  // absolute address; the site's /favicon.ico when the page names none
    std::string text;  // one block per line
};

// `html` in UTF-8; `page_url` resolves relative addresses.
page_text read_html(std::string_view html, std::string_view page_url);

}  // namespace tamsa::documents
