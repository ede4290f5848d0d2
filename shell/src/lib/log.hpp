#pragma once
// Diagnostics go to standard error; debug lines only when TAMSA_LOG=debug.
#include <string_view>

namespace tamsa::log {

bool debug_enabled() noexcept;
// Overrides TAMSA_LOG for this process.
void set_debug_enabled(bool enabled) noexcept;
void debug(std::string_view line);
void error(std::string_view line);

} // namespace tamsa::log
