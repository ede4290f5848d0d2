/*
 * Builds test inputs in memory: zip archives through libzip, Word documents layered on those
 * archives, a one-page PDF whose cross-reference table is computed from the byte offsets it
 * writes, and an HTTP responder that answers from a fixed table. make_docx only wraps a body in
 * the fixed document part and hands the member list to make_zip. make_pdf is plain string building
 * with no library behind it. fake_site owns a loopback_peer whose handler reads one request head
 * and writes the whole canned response for the requested path.
 */
#pragma once
// Small documents built by the tests themselves: zip archives (docx, xlsx) with libzip, a
// one-page PDF written out with its cross-reference offsets, and a fake web site on loopback.
#include <zip.h>

#include <cstdio>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "accounts/loopback_peer.hpp"

namespace tamsa::testing {

// Stored members skip compression, so their bytes enter the archive at full size; that is what
// lets a test pad an archive to an exact length.
struct zip_member {
    std::string name;
    std::string data;
    bool stored = false;  // no compression
};

// The archive is written into an empty, growable memory source. zip_source_keep adds a reference
// so src survives zip_close, which would otherwise free it. The finished bytes are then read back
// by seeking to the end for the size and rereading from the start. Failure to open or close the
// archive throws runtime_error.
inline std::string make_zip(const std::vector<zip_member>& members) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open_from_source");
    zip_source_keep(src);
    for (const auto& m : members) {
        // The buffer is borrowed rather than freed by libzip (freep is 0), so each m.data must
        // stay alive until zip_close writes the archive; the caller's vector does.
        zip_source_t* data = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
        zip_int64_t i = zip_file_add(za, m.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        // The compression method is set after adding, through the index that zip_file_add
        // returned.
        if (m.stored) zip_set_file_compression(za, i, ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close");
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    std::string out(static_cast<std::size_t>(zip_source_tell(src)), '\0');
    zip_source_seek(src, 0, SEEK_SET);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

// A Word document whose body is `body_xml` (inside w:body).
inline std::string make_docx(const std::string& body_xml, std::vector<zip_member> extra = {}) {
    // The content-types part and word/document.xml always come first, and the extra members
    // follow; docx_of_size uses this to append a stored padding member.
    std::vector<zip_member> m{
        {"[Content_Types].xml", R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"word/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
             body_xml + "</w:body></w:document>"}};
    for (auto& e : extra) m.push_back(std::move(e));
    return make_zip(m);
}

inline std::string make_pdf(const std::string& text, bool encrypted = false) {
    // A single text-showing stream in font F1 at 24 points. The text is inserted without escaping,
    // so callers pass text with no parentheses or backslashes.
    std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    // Objects are numbered by position from 1: catalog 1, pages 2, page 3, content 4 and font 5.
    // When encrypted, the encryption dictionary becomes 6, which matches the /Encrypt 6 0 R
    // reference in the trailer.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // The standard handler at revision 2 takes 32-byte O and U strings, written here as 64 hex
    // digits each.
    std::string hex32(64, 'a');
    if (encrypted)  // an owner and a user key that no empty password produces
        objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + hex32 + "> /U <" + std::string(64, 'b') + "> /P -4 >>");
    std::string out = "%PDF-1.4\n";
    // offsets[i] is where object i+1 begins, recorded before that object is appended.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // The table starts at object 0, the free list head, so it has objects.size()+1 entries; five
    // objects give the subsection line "0 6".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        // Each entry comes out at exactly 20 bytes: a ten-digit offset, a space, a five-digit
        // generation, a space, n, a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (encrypted) out += " /Encrypt 6 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
    // startxref gives the byte at which "xref" begins, captured before the table was appended.
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Answers GET requests on loopback from a table: path → whole HTTP response text.
class fake_site {
public:
    // The handler captures this. m_pages is declared before m_peer, so the table is filled before
    // the peer is built.
    explicit fake_site(std::map<std::string, std::string> pages)
        : m_pages(std::move(pages)), m_peer([this](int fd) { answer(fd); }) {}

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_peer.port()) + path; }

    // Content-Length is the body's byte count, and Connection: close ends the exchange after this
    // one response.
    static std::string page(const std::string& body, const std::string& type = "text/html; charset=utf-8") {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    static std::string redirect(const std::string& to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

private:
    // Reads the request line, then discards header lines until a blank line or an empty read ends
    // the head. The path is the text between the first two spaces, so "GET /page HTTP/1.1" gives
    // "/page". A query string would stay part of that key. A request line with no space looks up
    // the empty path, and any path missing from the table gets a 404 with an empty body.
    void answer(int fd) {
        std::string first = loopback_peer::read_line(fd);
        while (true) {  // the rest of the head
            std::string line = loopback_peer::read_line(fd);
            if (line.empty() || line == "\r\n") break;
        }
        auto a = first.find(' '), b = first.find(' ', a + 1);
        std::string path = a == std::string::npos ? "" : first.substr(a + 1, b - a - 1);
        auto it = m_pages.find(path);
        loopback_peer::write(fd, it != m_pages.end() ? it->second
                                                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    std::map<std::string, std::string> m_pages;
    loopback_peer m_peer;
};

}  // namespace tamsa::testing
