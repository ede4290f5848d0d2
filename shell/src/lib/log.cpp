/*
 * Writes diagnostics to stderr, gating debug lines on one process-wide flag.
 */
#include "log.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tamsa::log {

namespace {

std::atomic<bool>& debug_flag() noexcept {
    // Read from TAMSA_LOG once, on first use; only the exact value "debug" enables it, and
    // set_debug_enabled replaces it afterwards.
    static std::atomic<bool> enabled = [] {
        const char* v = std::getenv("TAMSA_LOG");
        return v && std::strcmp(v, "debug") == 0;
    }();
    return enabled;
}

} // namespace

bool debug_enabled() noexcept { return debug_flag().load(std::memory_order_relaxed); }

void set_debug_enabled(bool enabled) noexcept { debug_flag().store(enabled, std::memory_order_relaxed); }

void debug(std::string_view line) {
    if (debug_enabled()) std::cerr << "[tamsa debug] " << line << '\n';
}

void error(std::string_view line) { std::cerr << "[tamsa] " << line << '\n'; }

} // namespace tamsa::log
