/*
 * Pulls plain text out of .docx and .xlsx packages by reading their XML members from the zip with
 * pugixml. parse turns a missing or malformed member into unreadable unless the member is
 * optional. docx_text walks the body once with each_element, turning paragraphs, breaks, cells and
 * rows into lines and tabs. xlsx_text first loads the shared strings and the workbook's
 * relationship targets, then reads each listed sheet row by row.
 */
#include "documents/office_text.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "documents/text_lines.hpp"
#include "documents/token_count.hpp"
#include "documents/zip_reader.hpp"

namespace tamsa::documents {

namespace {

// Element names without their namespace prefix ("w:p" → "p").
std::string_view local(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_document parse(zip_reader& zip, const std::string& member, bool required = true) {
    pugi::xml_document doc;
    auto bytes = zip.read(member);
    if (!bytes) {
        // An optional member that is absent, such as the shared strings, gives an empty document
        // whose element loops find nothing.
        if (required) throw unreadable("missing " + member);
        return doc;
    }
    // pugixml expands no entities of a DTD, so an entity bomb stays a few bytes.
    if (!doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default))
        throw unreadable("malformed " + member);
    return doc;
}

// All text of the descendants named `t`, except phonetic guides (`rPh`).
std::string plain_text(const pugi::xml_node& n) {
    std::string out;
    // The XPath matches by local name, so it works whatever namespace prefix the file uses.
    for (auto t : n.select_nodes(".//*[local-name()='t' and not(ancestor::*[local-name()='rPh'])]"))
        out += t.node().child_value();
    return out;
}

// Visits every element below `root` in document order, without recursion; `leave` runs once an
// element's subtree is done.
template <class Enter, class Leave>
void each_element(const pugi::xml_node& root, Enter&& enter, Leave&& leave) {
    std::vector<pugi::xml_node> open;
    pugi::xml_node n = root.first_child();
    while (n) {
        if (n.type() == pugi::node_element) enter(n);
        if (n.type() == pugi::node_element && n.first_child()) {
            open.push_back(n);
            n = n.first_child();
            continue;
        }
        if (n.type() == pugi::node_element) leave(n);
        // When a subtree ends, the walk climbs until an ancestor has a next sibling, calling leave
        // for each element it closes. At the top, with no sibling left, n becomes null and the
        // loop ends.
        while (!n.next_sibling() && !open.empty()) {
            n = open.back();
            open.pop_back();
            leave(n);
        }
        n = n.next_sibling();
    }
}

// "B12" → 1 (zero-based column); -1 when there is no reference.
long column_of(std::string_view ref) {
    long col = 0;
    std::size_t i = 0;
    // Letters are read in base 26 with A as 1, so "AA3" gives 27, returned as 26. The 100000 cap
    // stops an absurd reference from growing further.
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && col < 100000; ++i) col = col * 26 + (ref[i] - 'A' + 1);
    return i == 0 ? -1 : col - 1;
}

std::string cell_value(const pugi::xml_node& c, const std::vector<std::string>& shared) {
    std::string_view type = c.attribute("t").value();
    if (type == "s") {
        // A missing or unparsable index defaults to shared.size(), which falls out of range and
        // yields an empty cell.
        auto i = c.child("v").text().as_ullong(shared.size());
        return i < shared.size() ? shared[i] : std::string();
    }
    if (type == "inlineStr") return plain_text(c.child("is"));
    if (type == "b") return c.child("v").text().as_int() ? "TRUE" : "FALSE";
    // Other types return the stored value as it is, so numbers and formula results appear
    // unformatted.
    return c.child_value("v");
}

}  // namespace

std::string docx_text(std::string_view bytes) {
    zip_reader zip{bytes};
    auto doc = parse(zip, "word/document.xml");
    text_lines out;
    int cells = 0;  // table cells open around the current element
    each_element(
        doc.document_element(),
        [&](const pugi::xml_node& n) {
            auto name = local(n);
            if (name == "t") out.add(n.child_value());
            else if (name == "tab") out.add("\t");
            else if (name == "br" || name == "cr") cells ? out.add_words(" ") : out.end_line();
            else if (name == "tc") ++cells;
        },
        [&](const pugi::xml_node& n) {
            auto name = local(n);
            // Inside a table cell, paragraph ends and line breaks become spaces, so each row stays
            // on one line with its cells separated by tabs. Because cells counts nesting, nested
            // tables keep this too.
            if (name == "p") cells ? out.add_words(" ") : out.end_line();
            else if (name == "tc") --cells, out.separate("\t");
            else if (name == "tr") out.end_line();
        });
    return out.take();
}

std::string xlsx_text(std::string_view bytes) {
    zip_reader zip{bytes};
    std::vector<std::string> shared;
    auto strings = parse(zip, "xl/sharedStrings.xml", false);
    for (auto si : strings.document_element().children())
        if (local(si) == "si") shared.push_back(plain_text(si));

    std::map<std::string, std::string> targets;  // relationship id → member
    auto rels = parse(zip, "xl/_rels/workbook.xml.rels");
    for (auto r : rels.document_element().children()) {
        std::string target = r.attribute("Target").value();
        // Targets starting with / are package-absolute; others are relative to xl/, so
        // worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
        targets[r.attribute("Id").value()] = target.starts_with("/") ? target.substr(1) : "xl/" + target;
    }

    auto book = parse(zip, "xl/workbook.xml");
    text_lines out;
    for (auto sheets : book.document_element().children()) {
        if (local(sheets) != "sheets") continue;
        for (auto sheet : sheets.children()) {
            auto it = targets.find(sheet.attribute("r:id").value());
            // A sheet whose relationship id has no target is skipped rather than failing the whole
            // workbook.
            if (it == targets.end()) continue;
            auto data = parse(zip, it->second);
            out.add(std::string("# ") + sheet.attribute("name").value());
            out.end_line();
            for (auto row : data.document_element().child("sheetData").children("row")) {
                long prev = -1;  // column of the row's previous cell
                for (auto c : row.children("c")) {
                    // Empty cells keep their place, so columns still line up.
                    long col = std::min(column_of(c.attribute("r").value()), 16383L);
                    // A cell without a reference, or one out of order, goes one column after the
                    // previous cell.
                    if (col <= prev) col = prev + 1;
                    // Example: a row's first cell at C1 gets two tabs, and a next cell at F1 gets
                    // three more, one per column step.
                    for (long tabs = prev < 0 ? col : col - prev; tabs > 0; --tabs) out.add("\t");
                    prev = col;
                    out.add(cell_value(c, shared));
                }
                out.end_line();
                if (out.size() > k_max_text_bytes) return out.take();  // refused for its length anyway
            }
        }
    }
    return out.take();
}

}  // namespace tamsa::documents
