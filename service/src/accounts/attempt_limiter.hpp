#pragma once
// At most `max` attempts per key in a fixed window, kept in memory (a restart forgets them).
// Used per client address and per mailbox, where rows in the database would let anyone with
// many addresses grow a table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamsa::accounts {

class attempt_limiter {
public:
    attempt_limiter(int max, std::int64_t window_ms, std::size_t max_keys = 100'000)
        : m_max(max), m_window_ms(window_ms), m_max_keys(max_keys) {}

    // 0 when `key` may go ahead (the attempt is counted); else milliseconds until it may.
    std::int64_t take(std::string_view key, std::int64_t now_ms);
    // Returns an attempt that turned out harmless (a right password, a refused mail).
    void give_back(std::string_view key);

private:
    struct slot {
        std::int64_t start_ms = 0;
        int used = 0;
    };
    int m_max;
    std::int64_t m_window_ms;
    std::size_t m_max_keys;
    std::unordered_map<std::string, slot> m_slots;
};

}  // namespace tamsa::accounts
