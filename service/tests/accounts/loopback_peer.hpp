#pragma once
// A fake peer on a loopback port: accepts connections on its own thread and hands each socket
// to the test's conversation function. For the SMTP sink and WeChat's token endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tamsa::testing {

class loopback_peer {
public:
    using conversation = std::function<void(int fd)>;

    explicit loopback_peer(conversation talk) : m_talk(std::move(talk)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] {
            while (!m_stop) {
                int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0) break;
                if (!m_stop) m_talk(c);
                ::close(c);
            }
        });
    }
    ~loopback_peer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

    // Helpers for line-based conversations.
    static std::string read_line(int fd) {
        std::string line;
        char ch;
        while (::recv(fd, &ch, 1, 0) == 1) {
            line += ch;
            if (ch == '\n') break;
        }
        return line;
    }
    static void write(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

private:
    conversation m_talk;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tamsa::testing
