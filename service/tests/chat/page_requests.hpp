#pragma once
// Requests as the page sends them to the stream and tool routes, and the events it gets back,
// for the chat and search suites.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/event_stream.hpp"
#include "http/message.hpp"
#include "support/service_fixture.hpp"

namespace tamsa::test {

std::string now_ts();

// Token pair in the body, x-scf-vx over the exact body text.
http::request signed_post(const config::settings& s, const std::string& path, nlohmann::json body);

// A GET of a tool route (/lenovo, /search_img) with X-Request-Idx over its query.
http::request signed_tool_get(const config::settings& s, const std::string& target);

nlohmann::json chat_body(const std::string& question, const std::string& id = "msgId00001");

// The events the page receives, one line each: "name:data" or just data for plain messages;
// pieces as "r=…c=…refs=n", the search list as "search=n".
std::vector<std::string> lines(const std::vector<http::sse_event>& events);

// Drives one stream request through `a`'s routes into `s`.
std::vector<http::sse_event> stream_on(test_app& a, const http::request& req, http::memory_event_stream& s);
std::vector<std::string> ask_on(test_app& a, nlohmann::json body, const std::string& path = "/ai");

}  // namespace tamsa::test
