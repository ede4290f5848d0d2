// The chat routes: /ai and /search stream answers (through the relay), /lenovo suggests
// questions, /get_record returns a kept question and answer.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "app_context.hpp"
#include "chat/app_prompts.hpp"
#include "chat/model_choice.hpp"
#include "chat/offline_responder.hpp"
#include "chat/picture_input.hpp"
#include "chat/record_store.hpp"
#include "chat/relay.hpp"
#include "chat/request_checks.hpp"
#include "chat/suggestions.hpp"
#include "chat/upstream_mapper.hpp"
#include "chat/upstream_models.hpp"
#include "config/model_catalog.hpp"
#include "config/remote_config.hpp"
#include "config/settings.hpp"
#include "http/event_stream.hpp"
#include "http/router.hpp"
#include "pictures/variants.hpp"
#include "search/provider.hpp"
#include "search/web_context.hpp"
#include "storage/error.hpp"
#include "util/clock.hpp"
#include "util/offload.hpp"
#include "util/on_database.hpp"
#include "util/utf8.hpp"

namespace tamsa::chat {

namespace {

struct chat_service {
    app_context& ctx;
    config::model_catalog& models;
    app_prompts prompts;
    suggestion_index suggestions;
    record_store records;
    std::chrono::milliseconds offline_delay;
    std::unique_ptr<search::search_service> search;
};

http::awaitable<void> close_with(http::event_stream& s, std::string_view reason) {
    s.send_event("close", reason);
    co_await s.flush();
}

void keep_record(chat_service& svc, const chat_request& req, const std::string& uid, const relayed& out) {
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
    r.created_ms = util::now_ms();
    // Not awaited: the stream goes on; a share of the answer asks the database thread later,
    // so it finds the record.
    util::post_to_database(svc.ctx, [&svc, r = std::move(r)] {
        try {
            svc.records.put(r);
        } catch (const storage::error& e) {
            std::cerr << "tamsa-service: keeping chat record failed: " << e.what() << "\n";
        }
    });
}

http::awaitable<void> handle_stream(chat_service& svc, const http::request& q, http::event_stream& s, bool search) {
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
    if (search && util::utf8_length(req->question()).value_or(0) > search::k_max_query_chars) {
        co_await close_with(s, "搜索内容过长（最多 " + std::to_string(search::k_max_query_chars) + " 字）");
        co_return;
    }
    if (search && !svc.search->configured()) {
        co_await close_with(s, "未配置搜索服务");
        co_return;
    }
    if (svc.models.refresh && svc.ctx.settings.models.empty()) co_await svc.models.refresh();
    auto model = choose_model(svc.ctx.settings, svc.models, *req);
    if (!model) {
        co_await close_with(s, "不支持的模型：" + req->model.substr(0, 64));
        co_return;
    }
    // Resolved before the stream runs: the token could be revoked by the time it ends. A guest
    // names no token and does not wait for the database thread.
    auto resolving = [&] { return trusted_uid(svc.ctx.tokens, req->user); };
    std::string uid;
    if (names_sign_in(req->user)) uid = co_await util::on_database(svc.ctx, resolving);
    offline_context offline;
    if (auto img = req->plus.find("imgUrl"); img != req->plus.end() && img->is_string() && !img->get<std::string>().empty()) {
        const std::string base = q.base_url(svc.ctx.settings.public_url);
        const std::string url = img->get<std::string>();
        auto reading = [&] { return inline_own_picture(svc.ctx.settings, uid, base, url); };
        auto pic = co_await util::offload(pictures::picture_threads(), reading);
        if (!pic.refusal.empty()) {
            co_await close_with(s, pic.refusal);
            co_return;
        }
        *img = std::move(pic.data_url);
        offline.picture_width = pic.width;
        offline.picture_height = pic.height;
    }

    // Web results: the list /search shows, or the references of an answer with the web-search
    // switch on; the model answers from them. Without a provider the switch works as before.
    std::string search_context;
    if (search || (req->network && svc.search->configured())) {
        const std::string query = search::query_of_question(req->question());
        auto found = co_await svc.search->find(q.remote_address, query, search::category::web);
        if (found.rate_limited) {
            s.send_event("error", "429");
            co_await s.flush();
            co_return;
        }
        if (!found.failure.empty()) {
            co_await close_with(s, found.failure);
            co_return;
        }
        search_context = search::context_for_model(query, found.results);
        offline.web = search::references(found.results);
        relay_message first = search ? relay_message::search_list(search::search_list(found.results))
                                     : relay_message::piece({});
        if (!search) first.references = offline.web;
        if (search || !found.results.empty()) s.send_event(frame_data(first, model->id));
        if (!co_await s.flush()) co_return;
    }

    // A complete answer, or one the page stopped (it keeps what it has shown), becomes the
    // shared record; failures do not.
    const bool keep = !search && valid_message_id(req->message_id);
    relayed out;
    if (keep) out.before_done = [&](const relayed& r) { keep_record(svc, *req, uid, r); };
    // Named, not a temporary of the co_await below: g++ 12 destroys some of those twice.
    const std::string instruction = model->offline ? std::string{} : app_instruction(svc.prompts, *req);
    // Not a conditional expression: g++ 12 miscompiles co_await inside one.
    if (model->offline) co_await run_offline(*req, svc.offline_delay, svc.ctx.settings.dev, offline, s, out);
    else co_await run_upstream(svc.ctx.settings, *req, *model, instruction, search_context, s, out);
    if (keep && !out.done && out.client_gone && !out.answer.empty()) keep_record(svc, *req, uid, out);
}

http::response handle_lenovo(chat_service& svc, const http::request& q) {
    if (auto why = check_tool_request(svc.ctx.settings, q); !why.empty())
        return http::json_error(403, "check-failed", why);
    nlohmann::json list = nlohmann::json::array();
    auto text = q.query("q").value_or("");
    if (text.size() > 400) return http::json_reply(list);
    for (auto& s : svc.suggestions.suggest(text)) list.push_back({{"q", std::move(s)}});
    return http::json_reply(list);
}

// GET /search_img?q=…&url=…: picture addresses for a query, [] without a provider.
http::awaitable<http::response> handle_search_img(chat_service& svc, const http::request& q) {
    if (auto why = check_tool_request(svc.ctx.settings, q); !why.empty())
        co_return http::json_error(403, "check-failed", why);
    const std::string text = q.query("q").value_or("");
    if (!svc.search->configured() || text.find_first_not_of(" \t\r\n") == std::string::npos)
        co_return http::json_reply(nlohmann::json::array());
    auto length = util::utf8_length(text);
    if (!length || *length > search::k_max_query_chars)
        co_return http::json_error(400, "invalid-param", "搜索内容过长或无效");
    auto found = co_await svc.search->find(q.remote_address, search::query_of_question(text), search::category::images);
    if (found.rate_limited) co_return http::json_error(429, "rate-limited", found.failure);
    if (!found.failure.empty()) co_return http::json_error(502, "search-failed", found.failure);
    co_return http::json_reply(found.images);
}

http::response handle_get_record(chat_service& svc, const http::request& q) {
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
    auto svc = std::make_shared<chat_service>(chat_service{ctx, config::catalog_of(ctx),
                                                           load_app_prompts(ctx.settings.service_data_dir),
                                                           load_suggestions(ctx.settings.service_data_dir),
                                                           record_store(ctx.db), delay,
                                                           std::make_unique<search::search_service>(ctx.settings, search::provider_limits{}, 30, &ctx)});
    // Document text travels inside the request, so these bodies may be large.
    http::route_options big{.body_limit = 8 * 1024 * 1024};
    r.add_stream("POST", "/ai", [svc](const http::request& q, http::event_stream& s) {
        return handle_stream(*svc, q, s, false);
    }, big);
    // A search carries one query of at most a few hundred characters.
    r.add_stream("POST", "/search", [svc](const http::request& q, http::event_stream& s) {
        return handle_stream(*svc, q, s, true);
    }, {.body_limit = 64 * 1024});
    r.add_async("GET", "/search_img", [svc](const http::request& q) { return handle_search_img(*svc, q); });
    r.add("GET", "/lenovo", [svc](const http::request& q) { return handle_lenovo(*svc, q); });
    r.add("GET", "/get_record", [svc](const http::request& q) { return handle_get_record(*svc, q); });
}

}  // namespace

TAMSA_ROUTES(chat, install)

}  // namespace tamsa::chat
