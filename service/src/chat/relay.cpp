#include "chat/relay.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_context.hpp"
#include "chat/offline_responder.hpp"
#include "chat/picture_input.hpp"
#include "chat/record_store.hpp"
#include "chat/relay_message.hpp"
#include "chat/request_checks.hpp"
#include "chat/sse_parser.hpp"
#include "chat/suggestions.hpp"
#include "chat/upstream_client.hpp"
#include "chat/upstream_mapper.hpp"
#include "chat/upstream_models.hpp"
#include "config/model_catalog.hpp"
#include "config/remote_config.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "sessions/token_store.hpp"
#include "storage/error.hpp"

namespace tamsa::chat {

namespace asio = boost::asio;
using namespace std::chrono_literals;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The page hides this model's thoughts itself, so its answer text must keep the think tags.
constexpr std::string_view k_self_filtering_model = "claude-3-7-sonnet-thinking";

std::optional<model_choice> choose_model(const config::settings& s, const config::model_catalog& c,
                                         const chat_request& req) {
    if (!s.upstream.configured()) return model_choice{true, config::offline_model_id, {}};
    // The offline model is for tests next to a real upstream, not for every caller.
    if (req.model == config::offline_model_id) {
        if (s.dev) return model_choice{true, config::offline_model_id, {}};
        return std::nullopt;
    }
    std::string wanted = req.model;
    if (req.reasoning) {
        if (auto it = s.raw.find("reasoning_model"); it != s.raw.end() && it->is_string() && !it->get<std::string>().empty())
            wanted = it->get<std::string>();
    }
    if (wanted.empty()) return std::nullopt;
    const bool table = !s.models.empty();
    const auto& offered = table ? s.models : c.listed;
    for (const auto& m : offered) {
        if (m.val == wanted) return model_choice{false, m.val, m.upstream_model.empty() ? m.val : m.upstream_model};
    }
    if (wanted == config::hub_model_id) {
        for (const auto& m : offered) {
            if (m.bol) return model_choice{false, m.val, m.upstream_model.empty() ? m.val : m.upstream_model};
        }
    }
    // Before the upstream has listed its models the page's name goes as it is.
    if (!table && !c.known) return model_choice{false, wanted, wanted};
    return std::nullopt;
}

std::string trusted_uid(app_context& ctx, std::string_view user) {
    auto sep = user.find('_');
    if (sep == std::string_view::npos || sep == 0 || sep + 1 == user.size()) return {};
    auto owner = ctx.tokens.uid_for_token(user.substr(0, sep));
    if (!owner || *owner != user.substr(sep + 1)) return {};
    return *owner;
}

app_prompts load_app_prompts(const std::string& service_data_dir) {
    app_prompts out;
    auto path = std::filesystem::path(service_data_dir) / "app_prompts.json";
    std::ifstream in(path);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        std::cerr << "tamsa-service: " << path.string() << " is missing or not a JSON object; apps answer without instructions\n";
        return out;
    }
    for (auto& [id, text] : j.items())
        if (text.is_string()) out.emplace(id, text.get<std::string>());
    return out;
}

std::string app_instruction(const app_prompts& prompts, const chat_request& req) {
    bool user_app = req.app_data.is_object() && req.app_data.value("user", false);
    if (user_app || !req.prompt.empty()) return {};  // the prompt itself goes in, nothing else
    if (auto it = prompts.find(req.app_id); it != prompts.end()) return it->second;
    if (auto it = prompts.find("vexo"); it != prompts.end()) return it->second;
    return {};
}

namespace {

struct relay_service {
    app_context& ctx;
    config::model_catalog& models;
    app_prompts prompts;
    suggestion_index suggestions;
    record_store records;
    std::chrono::milliseconds offline_delay;
};

// What went to the page, to keep as the record.
struct relayed {
    std::string answer;
    std::string reasoning;
    bool done = false;
    bool client_gone = false;
    // Runs before "[DONE]" is written: a page told the answer is complete may at once share it.
    std::function<void(const relayed&)> before_done;
};

void send(http::event_stream& s, const relay_message& m, std::string_view model, relayed& out) {
    out.answer += m.content;
    out.reasoning += m.reasoning;
    if (m.type == relay_message::kind::done) {
        out.done = true;
        if (out.before_done) out.before_done(out);
    }
    auto name = frame_event(m);
    if (name.empty()) s.send_event(frame_data(m, model));
    else s.send_event(name, frame_data(m, model));
}

asio::awaitable<void> close_with(http::event_stream& s, std::string_view reason) {
    s.send_event("close", reason);
    co_await s.flush();
}

asio::awaitable<void> run_offline(relay_service& svc, const chat_request& req, http::event_stream& s, relayed& out) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (const auto& step : offline_script(req, svc.offline_delay, svc.ctx.settings.dev)) {
        if (step.delay.count() > 0) {
            timer.expires_after(step.delay);
            co_await timer.async_wait(use_tuple);
        }
        if (s.closed()) {
            out.client_gone = true;
            break;
        }
        if (step.raw) s.send_event(step.raw_data);
        else send(s, step.message, step.model, out);
        if (!co_await s.flush()) {
            out.client_gone = true;
            break;
        }
    }
}

// Watches the page's side while the relay waits on the upstream, and ends the upstream call
// as soon as the page has gone.
struct disconnect_watch {
    bool done = false;
    asio::steady_timer timer;
    explicit disconnect_watch(asio::any_io_executor ex) : timer(ex) {}
};

asio::awaitable<void> watch_client(std::shared_ptr<disconnect_watch> w, http::event_stream* s, upstream_client* c) {
    while (!w->done) {
        w->timer.expires_after(100ms);
        co_await w->timer.async_wait(use_tuple);
        if (w->done) co_return;  // the handler has ended: s and c are gone
        if (s->closed()) {
            c->cancel();
            co_return;
        }
    }
}

std::string transport_code(const upstream_result& r) {
    if (r.status != 0) return r.status >= 200 && r.status < 300 ? "502" : std::to_string(r.status);
    if (r.timed_out) return "504";
    return "502";
}

asio::awaitable<void> run_upstream(relay_service& svc, const chat_request& req, const model_choice& model,
                                   http::event_stream& s, relayed& out) {
    const auto& settings = svc.ctx.settings;
    auto target = parse_base_url(settings.upstream.url);
    if (!target) {
        std::cerr << "tamsa-service: the upstream URL is not an http(s) address\n";
        send(s, relay_message::error("500"), model.id, out);
        co_await s.flush();
        co_return;
    }

    upstream_options opt{model.upstream, app_instruction(svc.prompts, req), {}};
    std::string body = build_upstream_body(req, opt).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto ex = co_await asio::this_coro::executor;
    upstream_client client(ex, *target, settings.upstream.key);
    upstream_mapper mapper(model.id != k_self_filtering_model);
    std::vector<relay_message> pending;
    sse_parser parser([&](sse_event&& ev) {
        for (auto& m : mapper.on_event(ev)) pending.push_back(std::move(m));
    });

    auto watch = std::make_shared<disconnect_watch>(ex);
    asio::co_spawn(ex, watch_client(watch, &s, &client), asio::detached);
    struct stop_watch {
        disconnect_watch& w;
        ~stop_watch() {
            w.done = true;
            w.timer.cancel();
        }
    } stopper{*watch};

    auto result = co_await client.post_stream("/chat/completions", std::move(body),
                                              [&](std::string_view bytes) -> asio::awaitable<bool> {
        if (!parser.feed(bytes) && !mapper.finished()) pending.push_back(relay_message::error("502"));
        for (const auto& m : pending) {
            send(s, m, model.id, out);
            if (m.final()) break;
        }
        bool final = !pending.empty() && pending.back().final();
        final = final || parser.failed();
        pending.clear();
        if (!co_await s.flush()) {
            out.client_gone = true;
            co_return false;
        }
        co_return !final && !mapper.finished();
    });
    if (out.client_gone || result.cancelled || s.closed()) {
        out.client_gone = true;
        co_return;
    }
    if (mapper.finished() || parser.failed()) co_return;

    std::vector<relay_message> last;
    if (result.status >= 200 && result.status < 300 && result.complete) {
        parser.finish();
        for (auto& m : pending) last.push_back(std::move(m));
        for (auto& m : mapper.on_end()) last.push_back(std::move(m));
    } else if (result.status != 0 && (result.status < 200 || result.status >= 300)) {
        last.push_back(relay_message::error(error_code_for(result.status, nlohmann::json::parse(result.error_body, nullptr, false))));
    } else {
        // Connection refused, timed out or cut mid-stream.
        last.push_back(relay_message::error(transport_code(result)));
    }
    for (const auto& m : last) send(s, m, model.id, out);
    if (!co_await s.flush()) out.client_gone = true;
}

void keep_record(relay_service& svc, const chat_request& req, const std::string& uid, const relayed& out) {
    chat_record r;
    r.id = req.message_id;
    r.uid = uid;
    r.question = req.question();
    // A model whose thoughts the page hides itself sent them inside the answer; the shared
    // page shows them as reasoning instead.
    think_splitter split;
    auto parts = split.push(out.answer);
    auto rest = split.flush();
    r.answer = parts.content + rest.content;
    r.reasoning = out.reasoning + parts.reasoning + rest.reasoning;
    r.user_data = req.user_data;
    r.app_data = req.app_data;
    r.app_load_html = req.loadhtml;
    r.created_ms = sessions::now_ms();
    try {
        svc.records.put(r);
    } catch (const storage::error& e) {
        std::cerr << "tamsa-service: keeping chat record failed: " << e.what() << "\n";
    }
}

asio::awaitable<void> handle_stream(relay_service& svc, const http::request& q, http::event_stream& s, bool search) {
    // The signature covers the raw body, so a forged request is refused before it is parsed.
    if (auto why = check_stream_signature(svc.ctx.settings, q); !why.empty()) {
        co_await close_with(s, why);
        co_return;
    }
    std::string error;
    auto req = parse_chat_request(q.body, search, error);
    if (!req) {
        co_await close_with(s, error);
        co_return;
    }
    if (auto why = check_stream_tokens(svc.ctx.settings, req->num, req->token); !why.empty()) {
        co_await close_with(s, why);
        co_return;
    }
    if (search && req->question().find_first_not_of(" \t\r\n") == std::string::npos) {
        co_await close_with(s, "请输入搜索内容");
        co_return;
    }
    if (svc.models.refresh && svc.ctx.settings.models.empty()) co_await svc.models.refresh();
    auto model = choose_model(svc.ctx.settings, svc.models, *req);
    if (!model) {
        co_await close_with(s, "不支持的模型：" + req->model.substr(0, 64));
        co_return;
    }
    // Resolved before the stream runs: the token could be revoked by the time it ends.
    std::string uid = trusted_uid(svc.ctx, req->user);
    if (auto img = req->plus.find("imgUrl"); !model->offline && img != req->plus.end() && img->is_string() &&
                                             !img->get<std::string>().empty()) {
        auto pic = inline_own_picture(svc.ctx.settings, uid, q.base_url(svc.ctx.settings.public_url), img->get<std::string>());
        if (!pic.refusal.empty()) {
            co_await close_with(s, pic.refusal);
            co_return;
        }
        *img = std::move(pic.data_url);
    }

    // A complete answer, or one the page stopped (it keeps what it has shown), becomes the
    // shared record; failures do not.
    const bool keep = !search && valid_message_id(req->message_id);
    relayed out;
    if (keep) out.before_done = [&](const relayed& r) { keep_record(svc, *req, uid, r); };
    // Not a conditional expression: g++ 12 miscompiles co_await inside one.
    if (model->offline) co_await run_offline(svc, *req, s, out);
    else co_await run_upstream(svc, *req, *model, s, out);
    if (keep && !out.done && out.client_gone && !out.answer.empty()) keep_record(svc, *req, uid, out);
}

http::response handle_lenovo(relay_service& svc, const http::request& q) {
    if (auto why = check_tool_request(svc.ctx.settings, q); !why.empty())
        return http::json_error(403, "check-failed", why);
    nlohmann::json list = nlohmann::json::array();
    auto text = q.query("q").value_or("");
    if (text.size() > 400) return http::json_reply(list);
    for (auto& s : svc.suggestions.suggest(text)) list.push_back({{"q", std::move(s)}});
    return http::json_reply(list);
}

http::response handle_get_record(relay_service& svc, const http::request& q) {
    nlohmann::json data = nlohmann::json::array();
    auto id = q.query("id").value_or("");
    if (valid_message_id(id)) {
        if (auto r = svc.records.get(id)) data.push_back(to_share_json(*r));
    }
    return http::json_reply({{"data", std::move(data)}});
}

suggestion_index load_suggestions(const std::string& dir) {
    suggestion_index idx;
    std::ifstream in(std::filesystem::path(dir) / "lenovo_corpus.txt");
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        idx.add_lines(text);
    } else {
        std::cerr << "tamsa-service: lenovo_corpus.txt not found; suggestions come from guide questions only\n";
    }
    for (const auto& g : config::load_guide_questions(dir)) {
        if (!g.is_object()) continue;
        if (auto t = g.find("title"); t != g.end() && t->is_string()) idx.add(t->get<std::string>());
    }
    return idx;
}

void install(http::router& r, app_context& ctx) {
    std::chrono::milliseconds delay{20};
    if (auto it = ctx.settings.raw.find("offline_delay_ms"); it != ctx.settings.raw.end() && it->is_number_integer())
        delay = std::chrono::milliseconds(std::max<std::int64_t>(0, it->get<std::int64_t>()));
    if (ctx.settings.upstream.configured() && ctx.settings.models.empty()) keep_upstream_models(ctx);
    auto svc = std::make_shared<relay_service>(relay_service{ctx, config::catalog_of(ctx), load_app_prompts(ctx.settings.service_data_dir),
                                                             load_suggestions(ctx.settings.service_data_dir),
                                                             record_store(ctx.db), delay});
    // Document text travels inside the request, so these bodies may be large.
    http::route_options big{.body_limit = 8 * 1024 * 1024};
    r.add_stream("POST", "/ai", [svc](const http::request& q, http::event_stream& s) {
        return handle_stream(*svc, q, s, false);
    }, big);
    r.add_stream("POST", "/search", [svc](const http::request& q, http::event_stream& s) {
        return handle_stream(*svc, q, s, true);
    }, big);
    r.add("GET", "/lenovo", [svc](const http::request& q) { return handle_lenovo(*svc, q); });
    r.add("GET", "/get_record", [svc](const http::request& q) { return handle_get_record(*svc, q); });
}

}  // namespace

TAMSA_ROUTES(chat, install)

}  // namespace tamsa::chat
