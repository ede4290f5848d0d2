#include "log.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tamsa::log {

bool debug_enabled() noexcept {
    static const bool enabled = [] {
        const char* v = std::getenv("TAMSA_LOG");
        return v && std::strcmp(v, "debug") == 0;
    }();
    return enabled;
}

void debug(std::string_view line) {
    if (debug_enabled()) std::cerr << "[tamsa debug] " << line << '\n';
}

void error(std::string_view line) { std::cerr << "[tamsa] " << line << '\n'; }

} // namespace tamsa::log
