// Figures for the production build: executable size, answering every embedded file once
// (lookup + Brotli decompression) against copying the same bytes from memory, and the time
// from process start to the first painted frame under the current display.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/shell/bench/shell_bench
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets.hpp"

namespace tamsa::generated {
const tamsa::asset_table& dist_assets();
}

namespace {

// Every use goes through this accessor to the embedded asset table.
const tamsa::asset_table& table() { return tamsa::generated::dist_assets(); }

// Each iteration serves every entry by key. bytes adds up across all iterations, so
// SetBytesProcessed reports throughput.
void BM_ServeEveryFile(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& e : table().entries) {
            auto served = tamsa::serve(table(), e.key);
            bytes += served->body.size();
            // Keeps the served body from being optimized away.
            benchmark::DoNotOptimize(served->body.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ServeEveryFile)->Unit(benchmark::kMillisecond);

void BM_CopyEveryFile(benchmark::State& state) {
    std::vector<std::string> plain;
    // Decompression happens once, before timing starts, so the loop measures only copying. value()
    // throws if an entry fails to decompress.
    for (const auto& e : table().entries) plain.push_back(tamsa::decompress(e).value());
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& p : plain) {
            std::string copy(p);
            bytes += copy.size();
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CopyEveryFile)->Unit(benchmark::kMillisecond);

class recording_reporter : public benchmark::ConsoleReporter {
public:
    // Records each benchmark's adjusted real time, then passes the runs on so the usual table
    // still prints. Both benchmarks use the same unit, so their ratio holds.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Milliseconds from fork to the probe's first script result, which waits for two animation
// frames after the load finished; negative when it failed.
double start_to_first_paint() {
    int out[2];
    if (pipe(out) != 0) return -1;
    // A per-process data directory, cleared before and after, plus a disabled shader cache, makes
    // every run start cold.
    const auto data = std::filesystem::temp_directory_path() / ("tamsa-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    // Taken before fork, so fork and exec count toward the figure.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        const char* script = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
        execl(PROBE_DIST, PROBE_DIST, "--script", script, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end lets read return 0 once the child exits.
    close(out[1]);
    std::string text;
    double ms = -1;
    char buf[4096];
    pollfd p{out[0], POLLIN, 0};
    // Stops on the first "RESULT ", after 60 s with no output, or at end of file. Text is
    // accumulated because the marker can span two reads.
    while (ms < 0 && poll(&p, 1, 60000) > 0) {
        const auto n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.find("RESULT ") != std::string::npos)
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(data);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::size_t compressed = 0, original = 0;
    for (const auto& e : table().entries) compressed += e.size, original += e.original_size;
    std::printf("\nembedded files: %zu, %zu bytes compressed, %zu bytes decompressed\n", table().entries.size(),
                compressed, original);
    std::printf("executable size: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(TAMSA_EXE)));
    // operator[] yields 0 for a benchmark that did not run, for example one removed by a filter,
    // and then the ratio line is skipped.
    const double serve = reporter.seconds["BM_ServeEveryFile"], copy = reporter.seconds["BM_CopyEveryFile"];
    if (serve > 0 && copy > 0) std::printf("serve every file / copy the same bytes: %.1f\n", serve / copy);

    // Without a display the window cannot open, so the start-up measurement is skipped with
    // success.
    if (!std::getenv("DISPLAY")) {
        std::printf("cold start to first paint: skipped (no display)\n");
        return 0;
    }
    std::vector<double> runs;
    // Failed runs are dropped, so fewer than seven may count.
    for (int i = 0; i < 7; ++i)
        if (const double ms = start_to_first_paint(); ms >= 0) runs.push_back(ms);
    if (runs.empty()) {
        std::printf("cold start to first paint: failed\n");
        return 1;
    }
    std::sort(runs.begin(), runs.end());
    // runs[size/2] is the middle value: index 3 of 7, or the upper middle when the count is even,
    // such as index 3 of 6.
    std::printf("cold start to first paint: median %.0f ms of %zu runs (min %.0f, max %.0f)\n", runs[runs.size() / 2],
                runs.size(), runs.front(), runs.back());
    return 0;
}
