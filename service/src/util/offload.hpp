#pragma once
// Runs blocking work (hashing, file parsing, outgoing fetches) on a thread pool and resumes on
// the caller's executor, so the event loop never waits for it. Include it only from .cpp files:
// it brings in Asio's coroutine machinery.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tamsa::util {

// The job stays a named local of the calling coroutine and is passed by address: g++ 12
// destroys some temporaries of a co_await expression twice (seen with a lambda that captured
// strings), and a capturing lambda handed to co_spawn may die before its coroutine ends.
template <class F>
auto run_in_frame(F* job) -> boost::asio::awaitable<decltype((*job)())> {
    co_return (*job)();
}

template <class F>
auto offload(boost::asio::thread_pool& pool, F& job) -> boost::asio::awaitable<decltype(job())> {
    co_return co_await boost::asio::co_spawn(pool, run_in_frame(&job), boost::asio::use_awaitable);
}

// The same for a job that is a coroutine itself: it runs on the pool up to its end, its own
// waits included, and the caller resumes on its executor.
template <class F>
auto await_in_frame(F* job) -> boost::asio::awaitable<typename decltype((*job)())::value_type> {
    co_return co_await (*job)();
}

template <class F>
auto offload_coroutine(boost::asio::thread_pool& pool, F& job)
    -> boost::asio::awaitable<typename decltype(job())::value_type> {
    co_return co_await boost::asio::co_spawn(pool, await_in_frame(&job), boost::asio::use_awaitable);
}

}  // namespace tamsa::util
