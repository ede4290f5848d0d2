#pragma once
// Runs blocking work on the account pool and resumes on the caller's executor. Included only by
// the account .cpp files: it brings in Asio's coroutine machinery.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"

namespace tamsa::accounts {

struct account_service::pool {
    boost::asio::thread_pool threads{2};
};

// The job stays a named local of the calling coroutine and is passed by address: g++ 12
// destroys some temporaries of a co_await expression twice (seen with a lambda that captured
// strings), and a capturing lambda handed to co_spawn may die before its coroutine ends.
template <class F>
auto run_in_frame(F* job) -> boost::asio::awaitable<decltype((*job)())> {
    co_return (*job)();
}

template <class F>
auto offload(account_service& s, F& job) -> boost::asio::awaitable<decltype(job())> {
    co_return co_await boost::asio::co_spawn(s.workers->threads, run_in_frame(&job), boost::asio::use_awaitable);
}

// The password's hash, computed on the pool (argon2id takes tens of milliseconds of CPU).
inline boost::asio::awaitable<std::string> hash_on_pool(account_service& s, const std::string& password) {
    auto hashing = [&] { return hash_password(password); };
    co_return co_await offload(s, hashing);
}

}  // namespace tamsa::accounts
