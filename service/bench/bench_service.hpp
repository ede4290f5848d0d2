#pragma once
// Runs a tamsa-service binary as its own process for a benchmark, so two builds (say main's and
// this branch's) can be measured side by side in one run: `--service NAME=BINARY`, repeatable;
// by default the tamsa-service next to the benchmark. The data directory is made and filled by
// the benchmark first (users, tokens, documents), then the binary starts on a free port.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tamsa::bench {

struct service_binary {
    std::string name;
    std::string path;
};

// Takes the `--service NAME=BINARY` pairs out of argv (the rest stays, in order).
inline std::vector<service_binary> take_service_args(int& argc, char** argv) {
    std::vector<service_binary> out;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--service" && i + 1 < argc) {
            std::string v = argv[++i];
            auto eq = v.find('=');
            if (eq == std::string::npos) out.push_back({std::filesystem::path(v).filename().string(), v});
            else out.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (out.empty()) {
        auto next_to_me = std::filesystem::canonical("/proc/self/exe").parent_path() / "tamsa-service";
        out.push_back({"service", next_to_me.string()});
    }
    return out;
}

inline std::filesystem::path fresh_dir(const std::string& what) {
    auto dir = std::filesystem::temp_directory_path() /
               ("tamsa-bench-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The service process; SIGTERM and a wait when it goes.
class service_process {
public:
    service_process(const service_binary& bin, const std::filesystem::path& data_dir, nlohmann::json settings) {
        settings["data_dir"] = data_dir.string();
        settings["dev"] = true;
        auto config = data_dir / "bench-settings.json";
        std::ofstream(config) << settings.dump();
        auto log = data_dir / "service.log";
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            std::FILE* f = std::fopen(log.c_str(), "w");
            if (f) ::dup2(::fileno(f), 2);
            ::setenv("TAMSA_CONFIG", config.c_str(), 1);
            ::setenv("TAMSA_LISTEN", "127.0.0.1:0", 1);
            ::execl(bin.path.c_str(), bin.path.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        // The service names its port on stderr once it listens.
        for (int i = 0; i < 3000 && m_port == 0; ++i) {
            std::ifstream in(log);
            std::string line;
            while (std::getline(in, line))
                if (auto at = line.find("listening on http://"); at != std::string::npos)
                    m_port = static_cast<std::uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
            if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int status = 0;
            if (m_port == 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error(bin.path + " exited before listening; see " + log.string());
            }
        }
        if (m_port == 0) throw std::runtime_error(bin.path + " did not start listening");
    }
    ~service_process() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    service_process(const service_process&) = delete;
    service_process& operator=(const service_process&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// Median of the values (the runs of one figure).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace tamsa::bench
