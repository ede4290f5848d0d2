#pragma once
// Time as the service reads it: Unix milliseconds. Whatever judges expiry or counts attempts
// takes a `clock`, so a test can move time on instead of waiting for it.
#include <cstdint>
#include <functional>

namespace tamsa::util {

// The system's wall clock in Unix milliseconds.
std::int64_t now_ms();

// A source of Unix milliseconds; `now_ms` unless a test sets another.
using clock = std::function<std::int64_t()>;

}  // namespace tamsa::util
