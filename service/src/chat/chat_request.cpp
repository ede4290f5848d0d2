#include "chat/chat_request.hpp"

#include <algorithm>

#include "http/json_input.hpp"

namespace tamsa::chat {

namespace {

using http::text_field;

bool flag(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return false;
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Stored conversations carry switches as "true"/"false" text as well.
    if (it->is_string()) return it->get<std::string>() == "true";
    return false;
}

constexpr const char* k_html_instruction =
    "请把回答写成一段完整、美观的 HTML 片段（不要 Markdown，不要代码围栏）："
    "根元素使用 <div class=\"p-6\">，只用 Tailwind CSS 的类名排版，不写 <script>。";

}  // namespace

bool valid_message_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '_';
    });
}

std::optional<chat_request> parse_chat_request(std::string_view body, bool search, std::string& error) {
    auto parsed = http::parse_client_json(body);
    if (!parsed || !parsed->is_object()) {
        error = "请求格式错误";
        return std::nullopt;
    }
    const nlohmann::json& j = *parsed;
    chat_request r;
    r.search = search;
    const auto& msgs = j.contains("messages") ? j["messages"] : nlohmann::json();
    if (msgs.is_string()) {
        r.messages.push_back({"user", msgs.get<std::string>()});
    } else if (msgs.is_array()) {
        for (const auto& m : msgs) {
            std::string role = text_field(m, "role");
            if (role != "user" && role != "assistant") continue;  // the page never sends others
            r.messages.push_back({std::move(role), text_field(m, "content")});
        }
    }
    if (r.messages.empty() || r.messages.back().role != "user") {
        error = "缺少问题";
        return std::nullopt;
    }
    if (auto t = j.find("temperature"); t != j.end() && t->is_number())
        r.temperature = std::clamp(t->get<double>(), 0.0, 2.0);
    r.num = text_field(j, "num");
    r.token = text_field(j, "token");
    r.app_type = text_field(j, "type");
    r.app_id = text_field(j, "appID");
    r.prompt = text_field(j, "prompt");
    r.model = text_field(j, "model");
    r.message_id = text_field(j, "id");
    r.user = text_field(j, "user");
    if (auto p = j.find("Plus"); p != j.end() && p->is_object()) r.plus = *p;
    if (auto u = j.find("userData"); u != j.end() && u->is_object()) r.user_data = *u;
    if (auto a = j.find("appData"); a != j.end() && a->is_object()) {
        r.app_data = *a;
        r.reasoning = flag(*a, "reasoning");
        r.network = flag(*a, "network");
        r.loadhtml = flag(*a, "loadhtml");
        if (r.app_id.empty()) r.app_id = text_field(*a, "id");
        if (r.app_type.empty()) r.app_type = text_field(*a, "type");
    }
    return r;
}

nlohmann::json build_upstream_body(const chat_request& req, const upstream_options& opt) {
    std::string system = opt.app_instruction;
    auto add = [&system](std::string_view part) {
        if (part.empty()) return;
        if (!system.empty()) system += "\n\n";
        system += part;
    };
    add(req.prompt);

    const std::string doc = text_field(req.plus, "content");
    if (!doc.empty()) add("以下是用户提供的文档内容，请据此回答：\n<document>\n" + doc + "\n</document>");

    // A follow-up in a search conversation answers from the stored search result.
    const std::string search_answer = text_field(req.plus, "Search_AI");
    if (!req.search && !search_answer.empty()) {
        std::string ctx = "此前针对“" + text_field(req.plus, "title") + "”的联网搜索结果：\n" + search_answer;
        if (auto list = req.plus.find("SearchList"); list != req.plus.end() && list->is_array()) {
            for (const auto& s : *list)
                ctx += "\n- " + text_field(s, "title") + " " + text_field(s, "link");
        }
        add(ctx);
    }
    add(opt.search_context);
    if (req.loadhtml && !req.search) add(k_html_instruction);

    nlohmann::json messages = nlohmann::json::array();
    if (!system.empty()) messages.push_back({{"role", "system"}, {"content", system}});
    const std::string img = text_field(req.plus, "imgUrl");
    for (std::size_t i = 0; i < req.messages.size(); ++i) {
        const auto& m = req.messages[i];
        bool last = i + 1 == req.messages.size();
        if (last && !img.empty()) {
            std::string question = m.content.empty() ? "请描述这张图片。" : m.content;
            messages.push_back({{"role", "user"},
                                {"content", nlohmann::json::array({
                                                {{"type", "text"}, {"text", question}},
                                                {{"type", "image_url"}, {"image_url", {{"url", img}}}},
                                            })}});
            continue;
        }
        std::string content = m.content;
        // A tool's first request has no typed question; the document itself is the subject.
        if (last && content.empty()) content = req.search ? "" : "请总结上述内容的要点。";
        messages.push_back({{"role", m.role}, {"content", std::move(content)}});
    }

    nlohmann::json body = {{"model", opt.model}, {"stream", true}, {"messages", std::move(messages)}};
    if (req.temperature) body["temperature"] = *req.temperature;
    return body;
}

}  // namespace tamsa::chat
