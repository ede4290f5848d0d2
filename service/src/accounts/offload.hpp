#pragma once
// The account worker: password hashing, mail and the WeChat code exchange run here. Included only
// by the account .cpp files.
#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include "accounts/account_service.hpp"
#include "accounts/credentials.hpp"
#include "util/offload.hpp"

namespace tamsa::accounts {

// One thread at a lower priority: a burst of sign-ins (argon2id is tens of milliseconds of CPU
// each) then takes one core at most and yields it to the event loop and the database thread,
// instead of starving them. Waiting sign-ins are bounded by the connection limit and the
// per-address sign-in limit.
struct account_service::pool {
    boost::asio::thread_pool threads{1};
    pool() {
        boost::asio::post(threads, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10); });
    }
};

template <class F>
auto offload(account_service& s, F& job) -> boost::asio::awaitable<decltype(job())> {
    co_return co_await util::offload(s.workers->threads, job);
}

// The password's hash, computed on the worker (argon2id takes tens of milliseconds of CPU).
inline boost::asio::awaitable<std::string> hash_on_pool(account_service& s, const std::string& password) {
    auto hashing = [&] { return hash_password(password); };
    co_return co_await offload(s, hashing);
}

}  // namespace tamsa::accounts
