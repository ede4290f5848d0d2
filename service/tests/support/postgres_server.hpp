#pragma once
// A private PostgreSQL server for the tests: Debian's server binaries, a cluster made in a
// temporary directory, listening on 127.0.0.1 at a free port. initdb and postgres refuse to run
// as root, so as root they run as `nobody`. The server dies with the test process (a parent-death
// signal), so a crashed or failed run leaves no server behind.
#include <string>
#include <vector>

#include <sys/types.h>

namespace tamsa::test {

class postgres_server {
public:
    // initdb and start; throws std::runtime_error when that fails. Not `durable`: no fsync and
    // asynchronous commits, for tests; durable: the server's own defaults, for benchmarks.
    explicit postgres_server(bool durable = false);
    ~postgres_server();
    postgres_server(const postgres_server&) = delete;
    postgres_server& operator=(const postgres_server&) = delete;

    // A new, empty database on this server, as a connection URL.
    std::string new_database();
    std::string url(const std::string& database) const;

    void stop();   // fast shutdown: sessions are cut, as when the server is restarted
    void start();  // again, on the same port and data

private:
    std::string m_dir;
    std::string m_bin;
    int m_port = 0;
    pid_t m_pid = -1;
    int m_databases = 0;
    bool m_durable = false;
};

// The server every test in this process shares, started on first use (throws when it cannot
// start: the server package is one of the project's dependencies).
postgres_server& shared_postgres();

// The backends the storage tests run against, and a fresh empty database on one of them:
// "sqlite" gives ":memory:", "postgres" a new database on the shared server.
inline const std::vector<std::string> database_backends{"sqlite", "postgres"};
std::string fresh_database(const std::string& backend);

}  // namespace tamsa::test

// Runs a suite's TEST_P cases once per backend; GetParam() names it, for fresh_database().
//   TAMSA_ON_EACH_BACKEND(token_store)
//   TEST_P(token_store, ...) { tamsa::storage::connection db{tamsa::test::fresh_database(GetParam())}; ... }
#define TAMSA_ON_EACH_BACKEND(suite)                                   \
    class suite : public ::testing::TestWithParam<std::string> {};     \
    INSTANTIATE_TEST_SUITE_P(backends, suite, ::testing::ValuesIn(::tamsa::test::database_backends))
