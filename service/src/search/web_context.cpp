/*
 * Turns provider web results into the JSON lists sent by the search panel and the chat stream, and
 * into the numbered prompt text a model answers from. Every function reads the results in order
 * and leaves them unchanged.
 */
#include "search/web_context.hpp"

#include "util/utf8.hpp"

namespace tamsa::search {

namespace {

std::string host_of(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    url.remove_prefix(start + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return std::string(url);
}

}  // namespace

nlohmann::json search_list(const std::vector<web_result>& results) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : results) list.push_back({{"link", r.url}, {"title", r.title}});
    return list;
}

nlohmann::json references(const std::vector<web_result>& results) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : results)
        list.push_back({{"title", r.title}, {"url", r.url}, {"logo_url", ""}, {"site_name", host_of(r.url)},
                        {"summary", r.content}});
    return list;
}

std::string context_for_model(std::string_view query, const std::vector<web_result>& results) {
    std::string text = "以下是针对“" + std::string(query) + "”的联网搜索结果";
    if (results.empty()) return text + "：没有找到相关结果。请如实告诉用户没有搜索到资料，再凭已有知识谨慎回答。";
    text += "，方括号中的数字是它们的编号：\n";
    // Numbering starts at 1 and follows the results' order, so [n] in an answer matches
    // references()[n-1].
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        text += "\n[" + std::to_string(i + 1) + "] " + r.title + "\n链接：" + r.url + "\n";
        if (!r.content.empty()) text += "摘要：" + r.content + "\n";
    }
    text += "\n请依据这些结果回答用户的问题，在用到某条结果的句子末尾标注它的编号，如 [1]、[2]；"
            "结果不足以回答时请直说，不要编造来源。";
    return text;
}

std::string query_of_question(std::string_view question) {
    std::string q(util::utf8_prefix(question, 200));
    // Only ASCII bytes are replaced, so multi-byte UTF-8 characters pass through untouched.
    for (char& c : q)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return q;
}

}  // namespace tamsa::search
