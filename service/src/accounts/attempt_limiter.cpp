#include "accounts/attempt_limiter.hpp"

#include <iterator>

namespace tamsa::accounts {

std::int64_t attempt_limiter::take(std::string_view key, std::int64_t now_ms) {
    auto it = m_slots.find(std::string{key});
    if (it == m_slots.end()) {
        if (m_slots.size() >= m_max_keys) {
            std::erase_if(m_slots, [&](const auto& kv) { return now_ms - kv.second.start_ms >= m_window_ms; });
            // Still full: let the attempt through uncounted rather than lock everyone out.
            if (m_slots.size() >= m_max_keys) return 0;
        }
        it = m_slots.emplace(std::string{key}, slot{now_ms, 0}).first;
    }
    slot& s = it->second;
    if (now_ms - s.start_ms >= m_window_ms) s = {now_ms, 0};
    if (s.used >= m_max) return s.start_ms + m_window_ms - now_ms;
    ++s.used;
    return 0;
}

void attempt_limiter::give_back(std::string_view key) {
    auto it = m_slots.find(std::string{key});
    if (it != m_slots.end() && it->second.used > 0) --it->second.used;
}

}  // namespace tamsa::accounts
