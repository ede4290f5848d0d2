/*
 * Reads the system wall clock and converts it to whole milliseconds since the Unix epoch.
 */
#include "util/clock.hpp"

#include <chrono>

namespace tamsa::util {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tamsa::util
