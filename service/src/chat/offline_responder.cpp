#include "chat/offline_responder.hpp"

#include <cctype>
#include <optional>

#include "http/html_escape.hpp"
#include "util/utf8.hpp"

namespace tamsa::chat {

namespace {

using namespace std::chrono_literals;

using http::html_escape;

// "#error429" → "429"; digits only, at most six.
std::optional<std::string> error_marker(std::string_view q) {
    constexpr std::string_view tag = "#error";
    auto at = q.find(tag);
    if (at == std::string_view::npos) return std::nullopt;
    std::string code;
    for (std::size_t i = at + tag.size(); i < q.size() && std::isdigit(static_cast<unsigned char>(q[i])) &&
                                          code.size() < 6;
         ++i)
        code += q[i];
    if (code.empty()) return std::nullopt;
    return code;
}

offline_step step(relay_message m, std::string model, std::chrono::milliseconds delay) {
    offline_step s;
    s.message = std::move(m);
    s.model = std::move(model);
    s.delay = delay;
    return s;
}

// The first k_offline_echo_limit code points, so a huge question is not sent back whole.
std::string echo_of(std::string_view question) {
    auto echo = util::utf8_prefix(question, k_offline_echo_limit);
    return echo.size() < question.size() ? std::string(echo) + "…" : std::string(question);
}

// The search results, cited by number as a model is asked to.
std::string web_answer(std::string_view question, const nlohmann::json& web) {
    std::string text = "## 离线应答\n\n针对 **" + echo_of(question) + "**，";
    if (web.empty()) return text + "联网搜索没有找到相关结果。当前没有配置模型服务，无法进一步回答。\n";
    text += "联网搜索找到了以下资料。当前没有配置模型服务，这里只列出结果，不做归纳：\n\n";
    for (std::size_t i = 0; i < web.size(); ++i) {
        const auto& r = web[i];
        std::string title = r.value("title", ""), url = r.value("url", "");
        text += std::to_string(i + 1) + ". [" + title + "](" + url + ") [" + std::to_string(i + 1) + "]\n";
    }
    return text;
}

std::string markdown_answer(std::string_view question, const offline_context& extra) {
    std::string q = question.empty() ? "（工具发起的请求）" : echo_of(question);
    std::string picture;
    if (extra.picture_width > 0)
        picture = "收到的图片尺寸为 " + std::to_string(extra.picture_width) + " × " +
                  std::to_string(extra.picture_height) + " 像素；离线应答器看不懂图片的内容。\n\n";
    return "## 离线应答\n\n"
           "你的问题是：**" + q + "**\n\n" + picture +
           "当前没有配置模型服务，这段回答由离线应答器生成，用来展示各种格式：\n\n"
           "- 列表项一\n"
           "- 列表项二，带有 `行内代码`\n\n"
           "```python\n"
           "def fib(n):\n"
           "    a, b = 0, 1\n"
           "    for _ in range(n):\n"
           "        a, b = b, a + b\n"
           "    return a\n"
           "```\n\n"
           "行内公式 $E = mc^2$，独立公式：\n\n"
           "$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n"
           "| 名称 | 值 |\n|---|---|\n| 模型 | tamsa-offline |\n\n"
           "> 配置模型服务后，这里会显示真实的回答。\n";
}

std::string html_answer(std::string_view question) {
    return "<div class=\"p-6 min-h-screen bg-gradient-to-br from-indigo-50 to-blue-100\">"
           "<h1 class=\"text-2xl font-bold text-indigo-700\">离线绘答</h1>"
           "<p class=\"mt-3 text-gray-700\">你的问题：" + html_escape(echo_of(question)) + "</p>"
           "<ul class=\"mt-4 grid grid-cols-2 gap-3\">"
           "<li class=\"rounded-xl bg-white p-4 shadow\">卡片一</li>"
           "<li class=\"rounded-xl bg-white p-4 shadow\">卡片二</li>"
           "</ul>"
           "<p class=\"mt-4 text-sm text-gray-500\">由离线应答器生成</p>"
           "</div>";
}

nlohmann::json references() {
    nlohmann::json refs = nlohmann::json::array();
    for (int i = 1; i <= 3; ++i) {
        std::string n = std::to_string(i);
        refs.push_back({{"title", "离线参考资料 " + n},
                        {"url", "https://example.invalid/offline/" + n},
                        {"logo_url", ""},
                        {"site_name", "搜索引擎-离线示例"},
                        {"extra", {{"rank", i}}},
                        {"summary", "离线应答器提供的示例摘要 " + n}});
    }
    return refs;
}

}  // namespace

std::vector<offline_step> offline_script(const chat_request& req, std::chrono::milliseconds delay, bool markers,
                                         const offline_context& extra) {
    const std::string q = req.question();
    auto has = [&](std::string_view marker) { return markers && q.find(marker) != std::string::npos; };
    if (has("#slow")) delay = 300ms;
    std::vector<offline_step> steps;
    auto piece = [&](std::string content, std::string reasoning = {}) {
        steps.push_back(step(relay_message::piece(std::move(content), std::move(reasoning)), k_offline_model, delay));
    };
    auto end_with = [&](relay_message m) { steps.push_back(step(std::move(m), k_offline_model, delay)); };

    if (has("#close")) {
        piece("这段文字会被替换。");
        end_with(relay_message::close("离线应答器按要求中止"));
        return steps;
    }
    if (auto code = markers ? error_marker(q) : std::nullopt) {
        piece("这段文字会被错误提示替换。");
        end_with(relay_message::error(*code));
        return steps;
    }
    if (has("#badjson")) {
        piece("接下来是一条无法解析的消息。");
        auto bad = step(relay_message::piece({}), k_offline_model, delay);
        bad.raw = true;
        bad.raw_data = "{not json";
        steps.push_back(std::move(bad));
        return steps;
    }
    if (has("#think")) {
        // The page hides the thoughts of this model itself.
        const std::string thinker{k_self_filtering_model};
        steps.push_back(step(relay_message::piece("<think>离线思考中"), thinker, delay));
        if (!has("#thinkopen")) steps.push_back(step(relay_message::piece("</think>  完成"), thinker, delay));
        end_with(relay_message::done());
        return steps;
    }

    if (req.reasoning && !req.search) {
        for (auto part : {"离线应答器正在思考：", "先确认问题，", "再给出带代码和公式的示例回答。"})
            piece({}, part);
    }
    const bool from_web = extra.web.is_array();
    std::string answer = req.loadhtml && !req.search ? html_answer(q)
                         : from_web                    ? web_answer(q, extra.web)
                                                       : markdown_answer(q, extra);
    if (has("#slow")) {
        std::string longer;
        for (int i = 1; i <= 40; ++i) longer += "第 " + std::to_string(i) + " 段慢速输出。\n\n";
        answer = longer;
    }
    auto pieces = util::utf8_pieces(answer, 16);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        piece(std::move(pieces[i]));
        if (i == 0 && req.network && !req.search && !from_web) steps.back().message.references = references();
    }
    if (!has("#nodone")) end_with(relay_message::done());
    return steps;
}

}  // namespace tamsa::chat
