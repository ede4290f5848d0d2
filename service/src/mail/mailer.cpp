/*
 * Sends outgoing mail in one of two ways behind the mailer interface: the outbox variant writes
 * each message as a readable file in a directory, and the SMTP variant hands the message to
 * libcurl. make_mailer picks between them from the settings and may return nothing at all. The
 * SMTP path builds the wire text once with render(), then libcurl pulls it through read_payload,
 * which walks an upload_state cursor. Each SMTP send uses its own libcurl handle, so sends share
 * no per-message state.
 */
#include "mail/mailer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <curl/curl.h>

#include "config/settings.hpp"
#include "util/clock.hpp"
#include "util/encoding.hpp"

namespace tamsa::mail {

namespace {

// A CR or LF would end the header or envelope line and let the value start a line of its own.
bool header_safe(std::string_view v) { return v.find_first_of("\r\n") == std::string_view::npos; }

// The time is always in UTC. gmtime_r fills a caller-owned tm, so concurrent sends never share one
// buffer.
std::string rfc2822_date() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

class outbox_mailer final : public mailer {
public:
    explicit outbox_mailer(std::string dir) : m_dir(std::move(dir)) {}
    void send(const message& m) override {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Called on every send, so a removed outbox directory is made again.
        fs::create_directories(m_dir, ec);
        if (ec) throw mail_error("cannot create the outbox: " + ec.message());
        auto ms = util::now_ms();
        // A function static is shared by every outbox_mailer. Because it is atomic, concurrent
        // sends get distinct numbers.
        static std::atomic<unsigned> seq{0};
        char name[64];
        // Names are the milliseconds padded to 13 digits plus the sequence modulo 1000000 padded
        // to 6. For example, ms 1234 and seq 42 give "0000000001234-000042.eml". The fixed widths
        // make name order follow time.
        std::snprintf(name, sizeof name, "%013lld-%06u.eml", static_cast<long long>(ms), seq++ % 1000000);
        // Written plain (not base64) so a developer can read the code at a glance.
        std::ofstream f(fs::path(m_dir) / name, std::ios::binary);
        f << "To: " << m.to << "\r\nSubject: " << m.subject << "\r\nDate: " << rfc2822_date() << "\r\n\r\n" << m.body << "\r\n";
        // A stream that failed to open also fails its writes, so both cases end here.
        if (!f) throw mail_error("cannot write to the outbox");
    }

private:
    std::string m_dir;
};

// This is the read cursor for libcurl. `data` is the rendered message and `pos` counts the bytes
// already handed over.
struct upload_state {
    std::string data;
    std::size_t pos = 0;
};

// libcurl calls this repeatedly with room for size*n bytes. For a 1000-byte message and a
// 16384-byte buffer, the first call copies 1000 bytes. The next call returns 0, which ends the
// upload.
std::size_t read_payload(char* buf, std::size_t size, std::size_t n, void* userp) {
    auto* s = static_cast<upload_state*>(userp);
    std::size_t len = std::min(size * n, s->data.size() - s->pos);
    std::memcpy(buf, s->data.data() + s->pos, len);
    s->pos += len;
    return len;
}

class smtp_mailer final : public mailer {
public:
    explicit smtp_mailer(config::smtp_settings s) : m_s(std::move(s)) {
        // A function-local static runs curl_global_init once per process. A failed start is
        // remembered, so every later construction throws.
        static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!ready) throw mail_error("libcurl failed to start");
    }
    void send(const message& m) override {
        // Both addresses go into the envelope and the headers. The subject and body are
        // base64-encoded by render and need no check.
        if (!header_safe(m.to) || !header_safe(m_s.from)) throw mail_error("bad address");
        std::unique_ptr<CURL, void (*)(CURL*)> curl{curl_easy_init(), curl_easy_cleanup};
        if (!curl) throw mail_error("libcurl failed to start");
        bool implicit_tls = m_s.tls && m_s.port == 465;
        std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + m_s.host + ":" + std::to_string(m_s.port);
        // The payload stays on this stack frame until curl_easy_perform returns, after which
        // read_payload is never called again.
        upload_state payload{render(m, m_s.from)};
        std::string from = "<" + m_s.from + ">";
        std::string to = "<" + m.to + ">";
        curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt_guard{rcpt, curl_slist_free_all};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        if (m_s.tls) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        // Credentials are set only when a user is configured.
        if (!m_s.user.empty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, m_s.user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, m_s.password.c_str());
        }
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, read_payload);
        curl_easy_setopt(c, CURLOPT_READDATA, &payload);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // The connect timeout is 10 s and the whole exchange may take 30 s. NOSIGNAL stops libcurl
        // from using signals for its timeouts, because sends run on worker threads.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK) throw mail_error(std::string("SMTP: ") + curl_easy_strerror(rc));
    }

private:
    config::smtp_settings m_s;
};

}  // namespace

// The body is base64-encoded in lines of at most 76 characters, each ending in CRLF. A 100-byte
// body gives 136 characters, split into lines of 76 and 60. The whole subject becomes one UTF-8
// encoded-word.
std::string render(const message& m, const std::string& from) {
    std::string body64 = util::to_base64(m.body);
    std::string wrapped;
    for (std::size_t i = 0; i < body64.size(); i += 76) wrapped += body64.substr(i, 76) + "\r\n";
    return "Date: " + rfc2822_date() + "\r\n" +
           "From: <" + from + ">\r\n" +
           "To: <" + m.to + ">\r\n" +
           "Subject: =?UTF-8?B?" + util::to_base64(m.subject) + "?=\r\n" +
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n" + wrapped;
}

std::unique_ptr<mailer> make_outbox_mailer(std::string dir) { return std::make_unique<outbox_mailer>(std::move(dir)); }

std::unique_ptr<mailer> make_smtp_mailer(const config::smtp_settings& s) { return std::make_unique<smtp_mailer>(s); }

// A configured SMTP host wins even in dev mode. A null result means mail is unavailable, so
// callers must check it.
std::unique_ptr<mailer> make_mailer(const config::settings& s) {
    if (!s.smtp.host.empty()) return make_smtp_mailer(s.smtp);
    if (s.dev) return make_outbox_mailer((std::filesystem::path(s.data_dir) / "outbox").string());
    return nullptr;
}

}  // namespace tamsa::mail
