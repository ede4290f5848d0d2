/*
 * Turns an HTML page into a title, an icon address and readable text. A cheap scan in too_deep
 * refuses deeply nested input before Gumbo parses it. Every traversal then goes through walk, an
 * explicit-stack depth-first walk whose visitor decides on entry whether to descend, and is called
 * again on leaving each node it descended into. Text comes from the first article or main element
 * when that element is long enough, else from the whole document.
 */
#include "documents/html_reader.hpp"

#include <gumbo.h>

#include <memory>
#include <vector>

#include "documents/page_address.hpp"
#include "documents/text_lines.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tamsa::documents {

namespace {

// An article or main element with less text than this is a teaser; the whole page is read then.
constexpr std::size_t k_min_main_text = 200;

const GumboVector* children(const GumboNode* n) {
    // Only documents, elements and templates have children; a null result marks a leaf for walk.
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
    return nullptr;
}

bool skipped(const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEMPLATE || n->type == GUMBO_NODE_COMMENT) return true;
    if (n->type != GUMBO_NODE_ELEMENT) return false;
    switch (n->v.element.tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_NAV: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE: case GUMBO_TAG_FORM: case GUMBO_TAG_IFRAME: case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_HEAD: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_CANVAS:
        return true;
    default:
        break;
    }
    // A hidden attribute hides the element whatever its value; aria-hidden hides it only when its
    // value reads true, in any case.
    if (gumbo_get_attribute(&n->v.element.attributes, "hidden")) return true;
    const GumboAttribute* aria = gumbo_get_attribute(&n->v.element.attributes, "aria-hidden");
    return aria && util::ascii_lower(aria->value) == "true";
}

bool inline_tag(GumboTag t) {
    // Inline elements add no line breaks in text_of, so words inside them stay on their block's
    // line.
    switch (t) {
    case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_B: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO:
    case GUMBO_TAG_CITE: case GUMBO_TAG_CODE: case GUMBO_TAG_DATA: case GUMBO_TAG_DFN: case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_KBD: case GUMBO_TAG_MARK: case GUMBO_TAG_Q:
    case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TIME: case GUMBO_TAG_U: case GUMBO_TAG_VAR:
    case GUMBO_TAG_WBR: case GUMBO_TAG_IMG: case GUMBO_TAG_LABEL: case GUMBO_TAG_STRIKE: case GUMBO_TAG_BIG:
    case GUMBO_TAG_TT: case GUMBO_TAG_RUBY: case GUMBO_TAG_RT: case GUMBO_TAG_RP: case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
        return true;
    default:
        return false;
    }
}

// Gumbo frees its tree recursively, so a page nesting elements many thousands deep would run a
// pool thread out of stack. This estimate counts open elements that do not close themselves
// (void elements, and those the parser closes implicitly, cannot build depth on their own).
constexpr std::size_t k_max_depth = 2000;

bool too_deep(std::string_view html) {
    static constexpr std::string_view k_flat[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                  "link", "meta", "param", "source", "track", "wbr", "p", "li",
                                                  "dt", "dd", "tr", "td", "th", "option", "optgroup"};
    std::size_t depth = 0;
    for (auto at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (at + 1 >= html.size()) break;
        // Every closing tag lowers the count, whether it matches an open tag or not, and the count
        // never goes below zero.
        if (html[at + 1] == '/') {
            if (depth > 0) --depth;
            continue;
        }
        auto end = html.find_first_of(" \t\r\n/>", at + 1);
        std::string name = util::ascii_lower(html.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
        // Comments, doctypes, processing instructions and a bare '<' followed by a space add no
        // depth.
        if (name.empty() || name.starts_with("!") || name.starts_with("?")) continue;
        bool flat = false;
        for (auto f : k_flat) flat = flat || name == f;
        // Example: "<div><p><p>" reaches depth 1, since paragraphs are listed as flat; 2001
        // unclosed divs exceed the limit.
        if (!flat && ++depth > k_max_depth) return true;
    }
    return false;
}

// Walks the tree without recursion (a hostile page may nest elements very deeply).
template <class Visit>
void walk(const GumboNode* root, Visit&& visit) {
    struct frame {
        const GumboNode* node;
        unsigned next;
    };
    std::vector<frame> stack{{root, 0}};
    while (!stack.empty()) {
        const GumboNode* node = stack.back().node;
        const GumboVector* kids = children(node);
        if (kids && stack.back().next < kids->length) {
            auto* child = static_cast<const GumboNode*>(kids->data[stack.back().next++]);
            // On entry, visit returns whether to descend. Only nodes it descends into are pushed,
            // and only those are visited again on leaving.
            if (visit(child, true)) stack.push_back({child, 0});
        } else {
            // The root itself is never visited, either on entry or on leaving.
            if (node != root) visit(node, false);
            stack.pop_back();
        }
    }
}

// Visible text below `root`, blocks on lines of their own.
std::string text_of(const GumboNode* root) {
    text_lines out;
    walk(root, [&](const GumboNode* n, bool entering) {
        if (entering && skipped(n)) return false;
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
            out.add_words(n->v.text.text);
            return false;
        }
        if (n->type != GUMBO_NODE_ELEMENT) return false;
        GumboTag t = n->v.element.tag;
        // Block elements end the line both on entry and on leaving, so a block's text stands on
        // lines of its own; table cells are separated by a tab instead.
        if (t == GUMBO_TAG_BR) {
            out.end_line();
        } else if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
            if (entering) out.separate("\t");
        } else if (!inline_tag(t)) {
            out.end_line();
        }
        // Returning entering makes walk descend into every element that was not skipped.
        return entering;
    });
    return out.take();
}

const GumboNode* first_element(const GumboNode* root, GumboTag tag) {
    const GumboNode* found = nullptr;
    walk(root, [&](const GumboNode* n, bool entering) {
        // Once a match is found nothing more is descended into, so the match is the first in
        // document order below root.
        if (found || !entering) return false;
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag) found = n;
        return !found && children(n) != nullptr;
    });
    return found;
}

std::string icon_of(const GumboNode* root, std::string_view page_url) {
    std::string icon;
    walk(root, [&](const GumboNode* n, bool entering) {
        if (!icon.empty() || !entering) return false;
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_LINK) {
            const GumboAttribute* rel = gumbo_get_attribute(&n->v.element.attributes, "rel");
            const GumboAttribute* href = gumbo_get_attribute(&n->v.element.attributes, "href");
            // rel is matched as a substring, so values such as "shortcut icon" count; an href that
            // does not resolve is passed over.
            if (rel && href && util::ascii_lower(rel->value).find("icon") != std::string::npos)
                if (auto resolved = resolve_address(page_url, href->value)) icon = *resolved;
            return false;
        }
        return children(n) != nullptr;
    });
    // With no usable link, site_favicon supplies the fallback; if it gives nothing, the icon stays
    // empty.
    if (icon.empty()) icon = site_favicon(page_url).value_or("");
    return icon;
}

}  // namespace

page_text read_html(std::string_view html, std::string_view page_url) {
    // Over-deep input yields an empty page_text, with no title, icon or text, before Gumbo sees
    // it.
    if (too_deep(html)) return {};
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> doc{
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
        [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); }};
    page_text page;
    if (!doc) return page;
    const GumboNode* root = doc->root;

    std::string title;
    if (auto* t = first_element(root, GUMBO_TAG_TITLE)) {
        text_lines line;
        // Only the title's direct text children are read, since this visitor never descends.
        walk(t, [&](const GumboNode* n, bool entering) {
            if (entering && n->type == GUMBO_NODE_TEXT) line.add_words(n->v.text.text);
            return false;
        });
        title = line.take();
    }
    if (title.empty())
        if (auto* h1 = first_element(root, GUMBO_TAG_H1)) title = text_of(h1);
    page.title = std::string(util::utf8_prefix(title, 200));
    page.icon = icon_of(root, page_url);

    // article is tried before main. A short one, such as a teaser, is passed over in favour of the
    // next candidate or the whole page.
    for (GumboTag tag : {GUMBO_TAG_ARTICLE, GUMBO_TAG_MAIN}) {
        if (auto* part = first_element(root, tag)) {
            std::string text = text_of(part);
            if (util::utf8_length(text).value_or(0) >= k_min_main_text) {
                page.text = std::move(text);
                return page;
            }
        }
    }
    page.text = text_of(root);
    return page;
}

}  // namespace tamsa::documents
