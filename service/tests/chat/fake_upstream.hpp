#pragma once
// A small OpenAI-compatible upstream on loopback for the relay tests: it records each request
// and answers with a scripted, chunked event stream on its own thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tamsa::test {

class fake_upstream {
public:
    struct reply {
        int status = 200;
        std::string content_type = "text/event-stream";
        std::vector<std::string> chunks;  // each written as one HTTP chunk
        std::chrono::milliseconds gap{0};  // pause before each chunk
        bool cut = false;                  // drop the connection after the chunks, mid-body
        bool hang = false;                 // after the chunks, wait until the caller hangs up
        // After the first chunk, send nothing until release() (the caller has taken it in); a
        // release that never comes drops the connection after 10 s.
        bool hold_after_first = false;
        bool keep_alive = false;  // answer "keep-alive" and wait for the next request on the connection
    };

    fake_upstream();
    ~fake_upstream();

    void respond(reply r);
    // The answer to GET <base>/models; until set, that request gets the `respond` reply.
    void respond_models(reply r);
    std::string base_url() const;  // with the "/v1" prefix a real upstream has

    int requests() const;  // other than GET <base>/models
    int connections() const;  // accepted so far
    // Closes the connections waiting for their next request, and from now on each one after
    // its answer, without saying so in the answer (as an upstream's idle timeout does).
    void close_idle();
    int model_list_requests() const;
    std::string last_models_head() const;
    std::string last_head() const;
    std::string last_body() const;
    // True once the caller closed a connection that was left hanging.
    bool wait_hung_up(std::chrono::milliseconds timeout);
    // Lets a reply held after its first chunk go on; callable from any thread.
    void release();

private:
    void serve(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    reply m_reply;
    std::optional<reply> m_models;
    int m_requests = 0;
    int m_connections = 0;
    bool m_drop_idle = false;                            // touched on m_io's thread only
    std::vector<boost::asio::ip::tcp::socket*> m_idle;   // likewise
    int m_model_requests = 0;
    std::string m_models_head;
    std::string m_head, m_body;
    bool m_hung_up = false;
    bool m_released = false;                            // touched on m_io's thread only
    std::optional<boost::asio::steady_timer> m_hold;    // the held reply waits on it
};

}  // namespace tamsa::test
