#pragma once
// At most `max` attempts per key in a fixed window. Kept in memory (a restart forgets them) by a
// single instance: used per client address and per mailbox, where rows in the database would
// let anyone with many addresses grow a table. Instances sharing a PostgreSQL database must
// count together, so there the counts are rows (of this `scope`), expired ones pruned as it goes.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamsa::storage {
class connection;
}

namespace tamsa::accounts {

class attempt_limiter {
public:
    attempt_limiter(int max, std::int64_t window_ms, std::size_t max_keys = 100'000)
        : m_max(max), m_window_ms(window_ms), m_max_keys(max_keys) {}
    // Counts in `db` when it is a PostgreSQL database shared by several instances, else in memory.
    attempt_limiter(int max, std::int64_t window_ms, storage::connection& db, std::string scope);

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
    std::size_t m_max_keys = 100'000;
    std::mutex m_mutex;  // the counts in memory: every event loop takes from them
    std::unordered_map<std::string, slot> m_slots;
    storage::connection* m_shared = nullptr;  // used on the database thread only
    std::string m_scope;
    unsigned m_takes = 0;
};

}  // namespace tamsa::accounts
