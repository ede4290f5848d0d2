#pragma once
// The relay: an answer from the offline responder or from the upstream's event stream, written
// to the page as relay messages (docs/chat-relay.md). Upstream bytes are read, mapped and
// written afresh, never passed on.
#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "chat/chat_request.hpp"

namespace tamsa::config {
struct settings;
}
namespace tamsa::http {
class event_stream;
}

namespace tamsa::chat {

struct model_choice;
struct offline_context;

// What went to the page, to keep as the record.
struct relayed {
    std::string answer;
    std::string reasoning;
    bool done = false;
    bool client_gone = false;
    // Runs before "[DONE]" is written: a page told the answer is complete may at once share it.
    std::function<void(const relayed&)> before_done;
};

// The offline responder's script, a piece every `delay`; its markers only with `markers`.
boost::asio::awaitable<void> run_offline(const chat_request& req, std::chrono::milliseconds delay, bool markers,
                                         const offline_context& extra, http::event_stream& s, relayed& out);

// The upstream's streamed answer (POST <upstream.url>/chat/completions), with `instruction` as
// the app's system text and `search_context` the web results to answer from (empty: none).
// Ends the upstream call within ~100 ms once the page has gone.
boost::asio::awaitable<void> run_upstream(const config::settings& settings, const chat_request& req,
                                          const model_choice& model, const std::string& instruction,
                                          const std::string& search_context, http::event_stream& s,
                                          relayed& out);

}  // namespace tamsa::chat
