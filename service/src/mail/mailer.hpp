#pragma once
// Outgoing mail. Sending blocks (a network round trip), so callers run it off the event loop.
#include <memory>
#include <stdexcept>
#include <string>

namespace tamsa::config {
struct settings;
struct smtp_settings;
}  // namespace tamsa::config

namespace tamsa::mail {

struct message {
    std::string to;  // one checked address; never taken from free text unchecked
    std::string subject;
    std::string body;  // plain UTF-8 text
};

struct mail_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class mailer {
public:
    virtual ~mailer() = default;
    // Throws mail_error when the mail could not be handed over.
    virtual void send(const message& m) = 0;
};

// Development: one file per mail in `dir`, named so that the newest sorts last.
std::unique_ptr<mailer> make_outbox_mailer(std::string dir);
// Production: SMTP through libcurl (STARTTLS, or implicit TLS on port 465, when `tls`).
std::unique_ptr<mailer> make_smtp_mailer(const config::smtp_settings& s);
// SMTP when a host is configured; otherwise the outbox under <data dir>/outbox in dev mode;
// otherwise nothing (mail is not available).
std::unique_ptr<mailer> make_mailer(const config::settings& s);

// The message as it goes on the wire: headers (the subject RFC 2047-encoded) and a base64 body.
std::string render(const message& m, const std::string& from);

}  // namespace tamsa::mail
