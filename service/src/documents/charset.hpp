#pragma once
// Text in whatever encoding a page or a file came in, turned into well-formed UTF-8. Chinese
// pages and files are often GBK; GB18030 (a superset) reads GBK and GB2312 alike.
#include <string>
#include <string_view>

namespace tamsa::documents {

// `bytes` from `charset` (an encoding label such as "gbk" or "utf-8") to UTF-8 with iconv;
// bytes that cannot be converted are dropped. An unknown label reads as UTF-8.
std::string to_utf8(std::string_view bytes, std::string_view charset);

// The encoding of an HTML page: byte-order mark, then the header's charset, then a meta tag
// in the first 4 KiB, then UTF-8 when the bytes are valid UTF-8, else GB18030.
std::string page_charset(std::string_view body, std::string_view content_type);

// The page as UTF-8, its byte-order mark removed.
std::string decode_page(std::string_view body, std::string_view content_type);

// A plain-text file (.txt, .md, .csv): byte-order mark, then valid UTF-8, else GB18030.
std::string decode_text_file(std::string_view bytes);

}  // namespace tamsa::documents
