#include "chat/relay.hpp"

#include <iostream>
#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "chat/model_choice.hpp"
#include "chat/offline_responder.hpp"
#include "chat/relay_message.hpp"
#include "chat/sse_parser.hpp"
#include "chat/upstream_client.hpp"
#include "chat/upstream_mapper.hpp"
#include "config/settings.hpp"
#include "http/event_stream.hpp"
#include "util/json_text.hpp"

namespace tamsa::chat {

namespace asio = boost::asio;
using namespace std::chrono_literals;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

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

// Watches the page's side while the relay waits on the upstream, and ends the upstream call as
// soon as the page has gone: the connection says so when it notices. A slow look at closed()
// covers the rest (the service stopping, a stream that cannot notice), without waking a
// thousand streams ten times a second. Stops watching when it goes out of scope.
class departure_watch {
public:
    departure_watch(asio::any_io_executor ex, http::event_stream& s, upstream_client& c)
        : m_stream(s), m_state(std::make_shared<state>(ex)) {
        s.on_client_gone([state = m_state, client = &c] {
            if (!state->done) client->cancel();
        });
        asio::co_spawn(ex, watch(m_state, &s, &c), asio::detached);
    }
    ~departure_watch() {
        m_stream.on_client_gone({});
        m_state->done = true;
        m_state->timer.cancel();
    }
    departure_watch(const departure_watch&) = delete;
    departure_watch& operator=(const departure_watch&) = delete;

private:
    struct state {
        explicit state(asio::any_io_executor ex) : timer(ex) {}
        bool done = false;
        asio::steady_timer timer;
    };

    static asio::awaitable<void> watch(std::shared_ptr<state> w, http::event_stream* s, upstream_client* c) {
        while (!w->done) {
            if (s->closed()) {
                c->cancel();
                co_return;
            }
            w->timer.expires_after(1s);
            co_await w->timer.async_wait(use_tuple);
            if (w->done) co_return;  // the relay has ended: s and c are gone
        }
    }

    http::event_stream& m_stream;
    std::shared_ptr<state> m_state;
};

std::string transport_code(const upstream_result& r) {
    if (r.status != 0) return r.status >= 200 && r.status < 300 ? "502" : std::to_string(r.status);
    if (r.timed_out) return "504";
    return "502";
}

// One upstream answer on its way to the page: bytes in, relay messages out.
class stream_relay {
public:
    stream_relay(http::event_stream& s, const model_choice& model, relayed& out)
        : m_stream(s), m_model(model.id), m_out(out), m_mapper(model.id != k_self_filtering_model),
          m_parser([this](sse_event&& ev) {
              for (auto& m : m_mapper.on_event(ev)) m_pending.push_back(std::move(m));
          }) {}

    // A piece of the body: its events go to the page at once. False: stop reading (the answer
    // ended, failed, or the page has gone).
    asio::awaitable<bool> on_chunk(std::string_view bytes) {
        if (!m_parser.feed(bytes) && !m_mapper.finished()) m_pending.push_back(relay_message::error("502"));
        for (const auto& m : m_pending) {
            send(m_stream, m, m_model, m_out);
            if (m.final()) break;
        }
        bool final = (!m_pending.empty() && m_pending.back().final()) || m_parser.failed();
        m_pending.clear();
        if (!co_await m_stream.flush()) {
            m_out.client_gone = true;
            co_return false;
        }
        co_return !final && !m_mapper.finished();
    }

    // The stream has ended on its own message (the end, a failure) or an unreadable one.
    bool ended() const { return m_mapper.finished() || m_parser.failed(); }

    // What the page still needs once the upstream call is over without an end of its own: the
    // last events of a complete body, else the failure's code.
    std::vector<relay_message> closing_messages(const upstream_result& r) {
        std::vector<relay_message> last;
        const bool success = r.status >= 200 && r.status < 300;
        if (success && r.complete) {
            m_parser.finish();
            for (auto& m : m_pending) last.push_back(std::move(m));
            for (auto& m : m_mapper.on_end()) last.push_back(std::move(m));
        } else if (r.status != 0 && !success) {
            auto body = nlohmann::json::parse(r.error_body, nullptr, false);
            last.push_back(relay_message::error(error_code_for(r.status, body)));
        } else {
            // Connection refused, timed out or cut mid-stream.
            last.push_back(relay_message::error(transport_code(r)));
        }
        return last;
    }

private:
    http::event_stream& m_stream;
    std::string m_model;
    relayed& m_out;
    upstream_mapper m_mapper;
    std::vector<relay_message> m_pending;
    sse_parser m_parser;
};

}  // namespace

asio::awaitable<void> run_offline(const chat_request& req, std::chrono::milliseconds delay, bool markers,
                                  const offline_context& extra, http::event_stream& s, relayed& out) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (const auto& step : offline_script(req, delay, markers, extra)) {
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

asio::awaitable<void> run_upstream(const config::settings& settings, const chat_request& req,
                                   const model_choice& model, const std::string& instruction,
                                   const std::string& search_context, http::event_stream& s, relayed& out) {
    auto target = parse_base_url(settings.upstream.url);
    if (!target) {
        std::cerr << "tamsa-service: the upstream URL is not an http(s) address\n";
        send(s, relay_message::error("500"), model.id, out);
        co_await s.flush();
        co_return;
    }
    std::string body = util::json_text(build_upstream_body(req, {model.upstream, instruction, search_context}));

    auto ex = co_await asio::this_coro::executor;
    upstream_client client(ex, *target, settings.upstream.key);
    stream_relay relay(s, model, out);
    departure_watch watch(ex, s, client);
    auto result = co_await client.post_stream("/chat/completions", std::move(body),
                                              [&relay](std::string_view bytes) { return relay.on_chunk(bytes); });
    if (out.client_gone || result.cancelled || s.closed()) {
        out.client_gone = true;
        co_return;
    }
    if (relay.ended()) co_return;
    for (const auto& m : relay.closing_messages(result)) send(s, m, model.id, out);
    if (!co_await s.flush()) out.client_gone = true;
}

}  // namespace tamsa::chat
