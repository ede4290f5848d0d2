/*
 * Builds requests the way the page sends them, drives them through a test_app's routes, and
 * flattens the resulting events into strings that are easy to compare. signed_post puts num and
 * token into the body before serializing it, then signs that exact text with x-scf-vx, so the body
 * must not change after signing. ask_on chains signed_post, stream_on and lines.
 */
#include "chat/page_requests.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "http/check_value.hpp"
#include "util/clock.hpp"

namespace tamsa::test {

namespace asio = boost::asio;
using nlohmann::json;

std::string now_ts() { return std::to_string(util::now_ms()); }

http::request signed_post(const config::settings& s, const std::string& path, json body) {
    // num is the current millisecond timestamp followed by ".abcdefghij".
    std::string num = now_ts() + ".abcdefghij";
    body["num"] = num;
    body["token"] = http::check::token_for(s.client_key, num);
    // The text is serialized only after num and token are in the body, because the signature
    // covers these exact bytes.
    std::string text = body.dump();
    std::string ts = now_ts();
    return http::request::make("POST", path, text,
                               {{"Content-Type", "application/json"},
                                {"x-scf-app", "vexo"},
                                {"x-scf-vx", http::check::scf_vx(s.client_key, ts, text)}});
}

json chat_body(const std::string& question, const std::string& id) {
    return {{"messages", {{{"role", "user"}, {"content", question}}}},
            {"model", "hub"},
            {"appID", "vexo"},
            {"type", "role"},
            {"temperature", 0.5},
            {"id", id},
            {"appData", {{"id", "vexo"}, {"emoji", "vx"}, {"img", "./img/logo.png"}}},
            {"userData", {{"emoji", "🐱"}, {"name", "甲"}}}};
}

// Named events become "name:data" and "[DONE]" stays as it is. Every other event is parsed as a
// chat chunk: reasoning gives "r=", content gives "c=", and references and Search give their
// element counts. A delta of {"content":"好"} becomes "c=好".
std::vector<std::string> lines(const std::vector<http::sse_event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (!e.name.empty()) {
            out.push_back(e.name + ":" + e.data);
            continue;
        }
        if (e.data == "[DONE]") {
            out.push_back("[DONE]");
            continue;
        }
        auto j = json::parse(e.data);
        std::string line;
        const auto& d = j["choices"][0]["delta"];
        if (d.contains("reasoning_content")) line += "r=" + d["reasoning_content"].get<std::string>();
        if (d.contains("content")) line += "c=" + d["content"].get<std::string>();
        if (j.contains("references")) line += "refs=" + std::to_string(j["references"].size());
        if (j.contains("Search")) line += "search=" + std::to_string(j["Search"].size());
        out.push_back(line);
    }
    return out;
}

std::vector<http::sse_event> stream_on(test_app& a, const http::request& req, http::memory_event_stream& s) {
    auto f = asio::co_spawn(a.io, a.routes.handle(req, s), asio::use_future);
    // restart is needed because an earlier run leaves the context stopped. run then returns once
    // the handler and everything it started have finished.
    a.io.restart();
    a.io.run();
    // A stream route's handler is expected to produce an empty result, its answer having gone into
    // s as events.
    EXPECT_FALSE(f.get()) << "a stream route answers with events";
    return s.events();
}

std::vector<std::string> ask_on(test_app& a, json body, const std::string& path) {
    http::memory_event_stream s;
    return lines(stream_on(a, signed_post(a.settings, path, std::move(body)), s));
}


http::request signed_tool_get(const config::settings& s, const std::string& target) {
    auto req = http::request::make("GET", target);
    // The header value is computed from both keys, a fresh timestamp and the canonical form of the
    // request's query parameters, so it has to be added after the target is parsed.
    req.headers.emplace("X-Request-Idx", http::check::request_idx(s.client_key, s.page_key, now_ts(),
                                                                  http::check::canon(req.query_params())));
    return req;
}

}  // namespace tamsa::test
