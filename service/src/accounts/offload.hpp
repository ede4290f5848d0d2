#pragma once
// The account pool: password hashing, mail and the WeChat code exchange run here. Included only
// by the account .cpp files.
#include <string>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"
#include "util/offload.hpp"

namespace tamsa::accounts {

struct account_service::pool {
    boost::asio::thread_pool threads{2};
};

template <class F>
auto offload(account_service& s, F& job) -> boost::asio::awaitable<decltype(job())> {
    co_return co_await util::offload(s.workers->threads, job);
}

// The password's hash, computed on the pool (argon2id takes tens of milliseconds of CPU).
inline boost::asio::awaitable<std::string> hash_on_pool(account_service& s, const std::string& password) {
    auto hashing = [&] { return hash_password(password); };
    co_return co_await offload(s, hashing);
}

}  // namespace tamsa::accounts
