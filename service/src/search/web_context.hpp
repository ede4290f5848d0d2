#pragma once
// Search results in the forms their readers take: the search panel's reference list, the chat
// stream's `references`, and the text a model answers from.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/provider.hpp"

namespace tamsa::search {

// [{link, title}] for the `{"Search": […]}` message of /search.
nlohmann::json search_list(const std::vector<web_result>& results);

// [{title, url, logo_url, site_name, summary}] for a chat answer's `references`.
nlohmann::json references(const std::vector<web_result>& results);

// The results numbered from 1, with the instruction to cite them by number.
std::string context_for_model(std::string_view query, const std::vector<web_result>& results);

// What is searched for a chat question: its first characters, on one line.
std::string query_of_question(std::string_view question);

}  // namespace tamsa::search
