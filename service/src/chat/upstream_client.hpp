#pragma once
// Streaming POST to an OpenAI-compatible upstream over HTTP or HTTPS, on the caller's event
// loop. Beast stays inside the .cpp; this header is cheap to include.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <boost/system/error_code.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tamsa::chat {

struct upstream_target {
    bool tls = false;
    std::string host;
    std::string port;
    std::string base_path;  // without a trailing '/', e.g. "/v1"
};

// "http(s)://host[:port][/path]"; nullopt for anything else.
std::optional<upstream_target> parse_base_url(std::string_view url);

struct upstream_result {
    int status = 0;           // HTTP status; 0 when no response head arrived
    std::string error_body;   // body of a non-2xx response (bounded)
    boost::system::error_code error;  // transport failure, timeout or cancellation
    bool cancelled = false;   // cancel() ended the call
    bool timed_out = false;   // connect, first byte or a pause between reads took too long
    bool complete = false;    // the response body ended normally
};

struct upstream_timeouts {
    std::chrono::milliseconds resolve{10'000};  // the name lookup; getaddrinfo has no limit of its own
    std::chrono::seconds connect{15};
    std::chrono::seconds first_byte{120};  // reasoning models think before the head arrives
    std::chrono::seconds idle{120};        // between two body reads
};

class upstream_client {
public:
    // Body bytes of a 2xx response as they arrive; return false to stop reading.
    using chunk_handler = std::function<boost::asio::awaitable<bool>(std::string_view)>;

    upstream_client(boost::asio::any_io_executor ex, upstream_target target, std::string key,
                    upstream_timeouts timeouts = {});
    ~upstream_client();

    // POSTs `body` (JSON) to base_path + path with "Accept: text/event-stream".
    boost::asio::awaitable<upstream_result> post_stream(std::string path, std::string body, chunk_handler on_chunk);

    // GETs base_path + path with "Accept: application/json"; body bytes of a 2xx response go
    // to `on_chunk` as they arrive.
    boost::asio::awaitable<upstream_result> get(std::string path, chunk_handler on_chunk);

    // Ends a running call at once (the connection is closed); safe to call at any time.
    void cancel();

private:
    boost::asio::awaitable<upstream_result> call(bool post, std::string path, std::string body, chunk_handler on_chunk);

    struct impl;
    std::shared_ptr<impl> m_impl;
};

}  // namespace tamsa::chat
