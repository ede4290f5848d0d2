// The desktop window showing the chat page against a bare WebKitGTK window showing a one-line
// page, started side by side (alternating, each from cold: a fresh data directory): time from
// process start to the first painted frame, and the proportional set size (PSS) of each
// window's processes (the window's own and the web engine's helpers) once the page is shown.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/shell/bench/window_bench [runs] [probe ...]
// Each extra probe (a shell_probe_dist built from another dist/, e.g. main's) gets a column.
// The bare window runs twice: with the engine's default renderer, and with the direct one the
// desktop window picks on machines without a GPU render node (WEBKIT_DISABLE_DMABUF_RENDERER).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two frames after the chat page's answer area exists.
constexpr const char* chat_painted =
    "for (let i = 0; i < 400 && !document.getElementById('flex-height'); i++)"
    " await new Promise((r) => setTimeout(r, 25));"
    " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
constexpr const char* bare_painted =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";

struct sample {
    double first_paint_ms = -1;
    double pss_mb = -1;
};

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The parent id is the second field after the parenthesised command name.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

double pss_kb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kb = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> kb;
            return kb;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

double tree_pss_mb(pid_t root) {
    double kb = 0;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        kb += pss_kb(pid);
        for (pid_t child : children_of(pid)) todo.push_back(child);
    }
    return kb / 1024;
}

// Starts `argv`, waits for its "RESULT " line, lets the page settle, then reads the PSS of
// its process tree and ends it.
sample run_once(const std::vector<std::string>& args, const char* env = nullptr) {
    int out[2];
    if (pipe(out) != 0) return {};
    const auto data = fs::temp_directory_path() / ("tamsa-window-bench-" + std::to_string(getpid()));
    fs::remove_all(data);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        setpgid(0, 0);
        setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (env) putenv(const_cast<char*>(env));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    sample s;
    std::string text;
    char buf[4096];
    pollfd p{out[0], POLLIN, 0};
    while (s.first_paint_ms < 0 && poll(&p, 1, 60000) > 0) {
        const auto n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.find("RESULT ") != std::string::npos)
            s.first_paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    if (s.first_paint_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        s.pss_mb = tree_pss_mb(pid);
    }
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    fs::remove_all(data);
    return s;
}

double median(std::vector<double> v) {
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double load_average() {
    std::ifstream f("/proc/loadavg");
    double one = 0;
    f >> one;
    return one;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("window bench: skipped (no display)\n");
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> probes{PROBE_DIST};
    for (int i = 2; i < argc; ++i) probes.emplace_back(argv[i]);

    const std::vector<std::string> bare{BARE_WINDOW, "--html", "<p>TamsaAI</p>", "--stay", "--script", bare_painted};
    std::vector<std::vector<sample>> desk(probes.size());
    std::vector<sample> base, direct;
    std::printf("load average at start: %.1f\n", load_average());
    for (int r = 0; r < runs; ++r) {
        base.push_back(run_once(bare));
        direct.push_back(run_once(bare, "WEBKIT_DISABLE_DMABUF_RENDERER=1"));
        for (std::size_t d = 0; d < probes.size(); ++d)
            desk[d].push_back(run_once({probes[d], "--stay", "--script", chat_painted}));
    }
    auto column = [](const std::vector<sample>& v, double sample::*field) {
        std::vector<double> out;
        for (const auto& s : v) out.push_back(s.*field);
        return median(out);
    };
    const double bare_ms = column(base, &sample::first_paint_ms), bare_mb = column(base, &sample::pss_mb);
    const double direct_ms = column(direct, &sample::first_paint_ms), direct_mb = column(direct, &sample::pss_mb);
    std::printf("median of %d cold starts                first paint      PSS (all processes)\n", runs);
    std::printf("  bare WebKitGTK window                %8.0f ms      %8.0f MB\n", bare_ms, bare_mb);
    std::printf("  bare window, direct renderer         %8.0f ms      %8.0f MB\n", direct_ms, direct_mb);
    for (std::size_t d = 0; d < probes.size(); ++d) {
        const double ms = column(desk[d], &sample::first_paint_ms), mb = column(desk[d], &sample::pss_mb);
        std::printf("  desktop window, chat page            %8.0f ms      %8.0f MB   (%s)\n", ms, mb,
                    d == 0 ? "this build" : probes[d].c_str());
        std::printf("    ratio to the bare window           %8.2fx         %8.2fx\n", ms / bare_ms, mb / bare_mb);
        std::printf("    ratio to it with the same renderer %8.2fx         %8.2fx\n", ms / direct_ms, mb / direct_mb);
    }
    std::printf("load average at end: %.1f\n", load_average());
    return 0;
}
