/*
 * Provides two ways to test the service. test_app builds settings, a database, the token store and
 * the router inside the test process, and drives each request's coroutine to completion on its own
 * io_context. running_service forks the real binary with an environment built from scratch, waits
 * until its loopback port accepts connections, and talks to it with a blocking Beast client.
 * run_until_exit uses the same spawn path but captures stderr and waits for the process to end.
 * temp_dir supplies the randomly named directories that both use and removes them on destruction.
 */
#include "support/service_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "files/static_files.hpp"

namespace tamsa::test {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

temp_dir::temp_dir() {
    std::random_device rd;
    // create_directory returns false when the path exists, so a name collision just tries another
    // random name, up to 100 times.
    for (int i = 0; i < 100; ++i) {
        auto p = fs::temp_directory_path() / ("tamsa-test-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path = p.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

temp_dir::~temp_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

config::settings dev_settings(const std::string& data_dir) {
    nlohmann::json file = {{"dev", true}, {"data_dir", data_dir}, {"dist_dir", data_dir + "/dist"}};
    // The lookup given to load_from answers no value for any name, so only the JSON above shapes
    // these settings.
    return config::load_from(file, [](const char*) -> std::optional<std::string> { return std::nullopt; });
}

namespace {
// adjust runs before files_dir is created, so a changed data directory still gets its files
// directory.
config::settings adjusted(const std::string& dir, const std::function<void(config::settings&)>& adjust) {
    auto s = dev_settings(dir);
    if (adjust) adjust(s);
    fs::create_directories(s.files_dir());
    return s;
}
}  // namespace

// Members are built in header declaration order (dir, settings, db, io, tokens, ctx, routes), so
// dir.path exists before settings reads it and io exists before ctx takes it, even though io is
// not in this list.
test_app::test_app(std::function<void(config::settings&)> adjust, const std::string& database)
    : settings(adjusted(dir.path, adjust)),
      db(database),
      tokens(db, settings.token_lifetime_ms),
      ctx{settings, db, tokens, io} {
    routes.set_cors({settings.origins});
    http::install_route_modules(routes, ctx);
    files::install_static_files(routes, settings);
}

http::response test_app::call(http::request req) {
    // co_spawn only queues the handler, and nothing runs until io.run.
    auto f = asio::co_spawn(io, routes.handle(req), asio::use_future);
    // A previous run() leaves the context stopped, and without restart this run would return at
    // once.
    io.restart();
    io.run();
    // get rethrows any exception the handler threw.
    return f.get();
}

http::response test_app::post_json(const std::string& path, const nlohmann::json& body, const std::string& token) {
    http::header_map h{{"Content-Type", "application/json"}, {"Host", "127.0.0.1:8787"}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return call(http::request::make("POST", path, body.dump(), std::move(h)));
}

http::response test_app::get(const std::string& path, const std::string& token) {
    http::header_map h{{"Host", "127.0.0.1:8787"}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return call(http::request::make("GET", path, {}, std::move(h)));
}

// The acceptor is closed on return, so the port is only known to be free at that moment.
std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a{io, {asio::ip::make_address("127.0.0.1"), 0}};
    return a.local_endpoint().port();
}

namespace {

// The environment the binary runs with: dev mode on `port` with `data_dir`; a variable given in
// `extra` replaces the default of the same name.
std::vector<std::string> service_environment(std::uint16_t port, const std::string& data_dir,
                                             const std::vector<std::string>& extra) {
    // The environment is built from scratch, not inherited; only the sanitizer variables below are
    // copied from the test run.
    std::vector<std::string> vars = {"TAMSA_DEV=1", "TAMSA_LISTEN=127.0.0.1:" + std::to_string(port),
                                     "TAMSA_DATA_DIR=" + data_dir, "TAMSA_DIST_DIR=" + data_dir + "/dist",
                                     "PATH=/usr/bin:/bin"};
    // The sanitizers' settings of a test run hold for the services it starts too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) vars.push_back(std::string{name} + "=" + v);
    for (auto& e : extra) {
        // The prefix keeps the '=', so "TAMSA_DEV=0" removes "TAMSA_DEV=1" but not a variable such
        // as "TAMSA_DEV_X=…".
        auto name = e.substr(0, e.find('=') + 1);
        std::erase_if(vars, [&](const std::string& v) { return v.starts_with(name); });
        vars.push_back(e);
    }
    return vars;
}

// Starts the binary; its stderr goes to `stderr_path` when one is given.
int spawn_service(std::vector<std::string> vars, const std::string& stderr_path = {}) {
    int pid = fork();
    if (pid == 0) {
        if (!stderr_path.empty()) {
            // The log is truncated and made owner-only. If it cannot be opened or attached, the
            // child exits with 126, while 127 means exec failed. stdout stays inherited.
            int fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
        }
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(TAMSA_SERVICE_BIN), nullptr};
        // execve passes only envp, so nothing from the test's own environment reaches the binary
        // beyond what service_environment chose.
        execve(TAMSA_SERVICE_BIN, argv, envp.data());
        _exit(127);
    }
    return pid;
}

int exit_status_of(int wait_status) {
    // A killed process maps to 128 plus the signal, the shell convention, so SIGKILL gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

running_service::running_service(std::vector<std::string> env, std::string data_dir) {
    if (data_dir.empty()) {
        // The optional owns a temporary directory only when the caller gave none, and keeps it for
        // the object's lifetime.
        m_own_dir.emplace();
        data_dir = m_own_dir->path;
    }
    m_data_dir = data_dir;
    // Up to five attempts, each on a new port. Each attempt polls 200 times about 25 ms apart,
    // roughly five seconds plus connect time.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = free_port();
        m_pid = spawn_service(service_environment(m_port, m_data_dir, env));
        // Ready once the port answers.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            // A child that already exited is reaped here, and the next attempt starts over.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            try {
                asio::io_context io;
                asio::ip::tcp::socket s{io};
                s.connect({asio::ip::make_address("127.0.0.1"), m_port});
                // An accepted connection counts as ready, and the service keeps running.
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        // A child still alive but not answering is killed before the next attempt.
        if (m_pid > 0) kill_hard();
    }
    throw std::runtime_error("tamsa-service did not start");
}

exited_service run_until_exit(std::vector<std::string> env, const std::string& data_dir,
                              std::chrono::milliseconds limit) {
    temp_dir logs;
    const std::string log = logs.path + "/stderr.txt";
    // The chosen port is never polled; it only has to be something the binary could bind.
    int pid = spawn_service(service_environment(free_port(), data_dir, env), log);
    exited_service out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // This stays true unless the deadline passes. Then the child is killed and reaped, and
    // exit_status stays -1.
    bool exited = true;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exited = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (exited) out.exit_status = exit_status_of(status);
    std::stringstream text;
    // The log is read after the child has been reaped, so its whole output is there. The temporary
    // directory goes when logs is destroyed.
    text << std::ifstream(log).rdbuf();
    out.output = text.str();
    return out;
}

running_service::~running_service() {
    if (m_pid > 0) kill_hard();
}

void running_service::kill_hard() {
    // This guard makes kill_hard safe after stop_gracefully or a failed start.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

int running_service::stop_gracefully() {
    // Returns -1 when no process is running. Otherwise it waits for as long as the service takes
    // to exit.
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return exit_status_of(status);
}

http_reply running_service::request(const std::string& method, const std::string& target, const std::string& body,
                                    std::map<std::string, std::string> headers, const std::string& from) const {
    asio::io_context io;
    beast::tcp_stream stream{io};
    // The 30 s expiry covers connect, write and read together.
    stream.expires_after(std::chrono::seconds(30));
    if (!from.empty()) {
        // Binding to `from` with port 0 before connecting picks the source address the service
        // will see.
        stream.socket().open(asio::ip::tcp::v4());
        stream.socket().bind({asio::ip::make_address(from), 0});
    }
    stream.connect(asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), m_port});
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(m_port));
    // Caller headers are set after Host, so a caller's Host replaces the default.
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // Sets Content-Length from the body.
    req.prepare_payload();
    bhttp::write(stream, req);
    beast::flat_buffer buf;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD reply announces a length but sends no body, so the parser must not wait for one.
    if (method == "HEAD") parser.skip(true);
    bhttp::read(stream, buf, parser);
    auto& res = parser.get();
    http_reply out;
    out.status = res.result_int();
    for (auto& f : res) {
        std::string name{f.name_string()};
        // Names are lower-cased, and a repeated field keeps only its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = std::string{f.value()};
    }
    out.body = res.body();
    beast::error_code ec;
    // Shutdown errors are ignored, since the reply is already read.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    return out;
}

http_reply running_service::post_json(const std::string& target, const nlohmann::json& body,
                                      const std::string& token) const {
    std::map<std::string, std::string> h{{"Content-Type", "application/json"}};
    if (!token.empty()) h["Authorization"] = "Bearer " + token;
    return request("POST", target, body.dump(), h);
}

}  // namespace tamsa::test
