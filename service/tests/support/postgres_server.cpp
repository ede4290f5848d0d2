/*
 * Finds the newest installed PostgreSQL server, creates a cluster in a fresh temporary directory
 * with initdb, and runs postgres on a loopback port, polling with libpq until it answers. The
 * constructor, start and stop share m_pid and m_port: start spawns the server and waits for it,
 * stop sends SIGINT and reaps it, so start can run again on the same data and port. new_database
 * creates a database over an admin connection and returns its URL. shared_postgres keeps one
 * server for the whole process, built on first call, and fresh_database uses it only for the
 * "postgres" backend.
 */
#include "support/postgres_server.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamsa::test {

namespace {

// The newest server under /usr/lib/postgresql/<version>/bin.
std::string server_bin() {
    fs::path best;
    // Starting at -1 lets any entry that has bin/postgres win; atoi turns each directory name into
    // a number, so "16" beats "14".
    int best_version = -1;
    std::error_code ec;
    // With the error_code overload, a missing directory just gives an empty loop, and the throw
    // below reports it.
    for (auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        int v = std::atoi(e.path().filename().c_str());
        if (v > best_version && fs::exists(e.path() / "bin" / "postgres")) {
            best_version = v;
            best = e.path() / "bin";
        }
    }
    if (best.empty()) throw std::runtime_error("no PostgreSQL server installed (run make deps)");
    return best.string();
}

// Binding port 0 makes the kernel pick an unused loopback port, which is read back and released.
// It is only free at that moment, which is why the constructor retries.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Runs argv in dir, as nobody when this process is root, output appended to dir/server.log.
pid_t spawn(const std::string& dir, std::vector<std::string> argv, bool die_with_parent) {
    // Captured before fork so the child can see whether it was already reparented before the death
    // signal was armed.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    // The parent gets the child's pid here, or -1 when fork fails.
    if (pid != 0) return pid;
    // O_APPEND lets initdb and every later server start add to the same server.log.
    int log = ::open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // Supplementary groups, then gid, then uid: once the uid is dropped, the other two calls would
    // be refused.
    if (::geteuid() == 0) {
        passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(126);
    }
    // Set after the change of user, which clears it.
    if (die_with_parent && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent)) ::_exit(126);
    // execv needs mutable, null-terminated char pointers; argv is a by-value copy that lives until
    // exec.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Blocks until the child exits. A signal death or any nonzero code, including the child's own 126
// or 127, throws.
void run_to_end(const std::string& dir, std::vector<std::string> argv) {
    int status = 0;
    ::waitpid(spawn(dir, std::move(argv), false), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("PostgreSQL set-up failed; see " + dir + "/server.log");
}

}  // namespace

postgres_server::postgres_server(bool durable) : m_bin(server_bin()), m_port(free_port()), m_durable(durable) {
    // mkdtemp rewrites the XXXXXX in place, hence the mutable buffer.
    std::string tmpl = (fs::temp_directory_path() / "tamsa-pg-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    // Handing the directory to nobody lets the dropped-privilege children write the cluster and
    // the log.
    if (::geteuid() == 0) {
        passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot hand the PostgreSQL directory to nobody");
    }
    // Trust authentication is why url() carries no password.
    run_to_end(m_dir, {m_bin + "/initdb", "-D", m_dir + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8",
                       "--locale=C", "--no-sync", "--no-instructions"});
    // Another process may take the free port before the server binds it.
    for (int attempt = 1;; ++attempt) {
        // Each failed start stops any child still running (stop does nothing once m_pid is -1) and
        // picks a new port. The third failure rethrows.
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            stop();
            if (attempt == 3) throw;
            m_port = free_port();
        }
    }
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
postgres_server::~postgres_server() {
    stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string postgres_server::url(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

void postgres_server::start() {
    std::vector<std::string> argv{m_bin + "/postgres", "-D", m_dir + "/data", "-h", "127.0.0.1", "-p", std::to_string(m_port),
                                  "-c", "unix_socket_directories=", "-c", "max_connections=200"};
    // Tests restart the server, they never pull its power.
    if (!m_durable)
        for (const char* off : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) argv.insert(argv.end(), {"-c", off});
    // The parent-death signal means the server goes away if the test process dies.
    m_pid = spawn(m_dir, std::move(argv), true);
    const std::string admin = url("postgres");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Checked every 50 ms for up to 60 s. On timeout m_pid stays set, so a later stop still kills
    // the server.
    while (PQping(admin.c_str()) != PQPING_OK) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is already reaped, so clearing m_pid keeps stop from signalling a dead
            // pid.
            m_pid = -1;
            throw std::runtime_error("PostgreSQL did not start; see " + m_dir + "/server.log");
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("PostgreSQL did not answer in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void postgres_server::stop() {
    // This guard makes stop safe to call twice and before any start.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGINT);  // fast shutdown
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string postgres_server::new_database() {
    // Pre-increment gives t1, t2, … per server, so names never repeat within a process.
    std::string name = "t" + std::to_string(++m_databases);
    // The deleters free the connection and result on every path, the throw included. A failed
    // connect also shows up as a non-OK result.
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin{PQconnectdb(url("postgres").c_str()), &PQfinish};
    std::unique_ptr<PGresult, decltype(&PQclear)> res{PQexec(admin.get(), ("CREATE DATABASE " + name).c_str()), &PQclear};
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("CREATE DATABASE failed: " + std::string{PQerrorMessage(admin.get())});
    return url(name);
}

postgres_server& shared_postgres() {
    // A function-local static is built once, on first call, and destroyed at exit, which stops the
    // server and removes its directory.
    static postgres_server server;
    return server;
}

std::string fresh_database(const std::string& backend) {
    // Any backend name other than "postgres" gets an in-memory SQLite location.
    return backend == "postgres" ? shared_postgres().new_database() : ":memory:";
}

}  // namespace tamsa::test
