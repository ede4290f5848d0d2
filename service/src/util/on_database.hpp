#pragma once
// Database work from code that is not itself a database route (a stream, say): it runs on the
// database thread, which alone uses the connection, so SQLite's waits (locks, fsyncs,
// checkpoints) never stall the event loop. Include it only from .cpp files.
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app_context.hpp"
#include "util/offload.hpp"

namespace tamsa::util {

// Runs `job` where the database may be used and returns its result.
template <class F>
auto on_database(const app_context& ctx, F& job) -> boost::asio::awaitable<decltype(job())> {
    if (!ctx.database_thread) co_return job();
    co_return co_await offload(*ctx.database_thread, job);
}

// Queues `job` for the database thread without waiting for it. The thread takes jobs in order,
// so any database route that comes later sees its writes.
template <class F>
void post_to_database(const app_context& ctx, F&& job) {
    if (!ctx.database_thread) job();
    else boost::asio::post(*ctx.database_thread, std::forward<F>(job));
}

}  // namespace tamsa::util
