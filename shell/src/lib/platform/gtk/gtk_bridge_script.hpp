#pragma once
// The script the shell injects into its own pages, in an isolated world of the top frame only.
namespace tamsa::platform {

inline constexpr const char* bridge_world = "tamsa";
inline constexpr const char* bridge_handler = "tamsa_bridge";
extern const char* const bridge_script;

} // namespace tamsa::platform
