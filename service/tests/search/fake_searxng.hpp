/*
 * Each connection the loopback peer accepts runs serve. serve reads header lines up to the blank
 * line, records the request target and answers with a copy of the current reply. respond, targets
 * and serve share m_reply and m_targets under one mutex. The reply is copied out before the delay,
 * so a slow answer never holds the lock while a test scripts the next reply.
 */
#pragma once
// A SearxNG-compatible search engine on loopback: records each request's target and answers
// with the scripted reply, after an optional pause.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/loopback_peer.hpp"

namespace tamsa::test {

class fake_searxng {
public:
    struct reply {
        int status = 200;
        std::string body = R"({"query":"q","results":[]})";
        std::chrono::milliseconds delay{0};
    };

    void respond(reply r) {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(r);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_peer.port()); }
    std::vector<std::string> targets() const {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    void serve(int fd) {
        std::string head;
        // The loop stops at the blank line that ends the head, or at an empty string when the
        // connection has closed.
        for (std::string line; (line = testing::loopback_peer::read_line(fd)) != "\r\n" && !line.empty();) head += line;
        reply r;
        {
            std::lock_guard lock(m_mutex);
            auto sp = head.find(' ');
            // The target lies between the first two spaces, so "GET /search?q=x HTTP/1.1" records
            // "/search?q=x".
            m_targets.push_back(head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1));
            r = m_reply;
        }
        std::this_thread::sleep_for(r.delay);
        testing::loopback_peer::write(fd, "HTTP/1.1 " + std::to_string(r.status) +
                                              " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                              std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body);
    }

    mutable std::mutex m_mutex;
    reply m_reply;
    std::vector<std::string> m_targets;
    // Declared last, so the peer that calls serve is built after the state it uses and destroyed
    // before it.
    testing::loopback_peer m_peer{[this](int fd) { serve(fd); }};
};

}  // namespace tamsa::test
