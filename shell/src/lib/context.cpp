/*
 * Builds the shell context, which points at the compiled configuration, the compiled permission
 * grant and the embedded asset table. The caller's factory runs on a thread of its own with a set
 * stack size and is joined before its result is read; any failure ends the process through
 * fatal_exit.
 */
#include "app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsa {

// _Exit skips atexit handlers and stream flushing, so stderr is flushed by hand first.
[[noreturn]] void fatal_exit(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

namespace {

struct context_job {
    const std::function<shell_context()>* make;
    std::optional<shell_context> context;
    std::string failure;
};

// Exceptions are caught here because one escaping the thread function would terminate the process
// without the failure text.
void* context_thread(void* arg) {
    auto* job = static_cast<context_job*>(arg);
    try {
        job->context = (*job->make)();
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

} // namespace

shell_context make_context(const asset_table& assets) {
    // Each key must look up to its own entry; a misplaced or duplicated key makes find return a
    // different address.
    for (const auto& entry : assets.entries)
        if (assets.find(entry.key) != &entry)
            throw std::runtime_error("asset table does not find its own key " + std::string(entry.key));
    return shell_context{&compiled_config(), &compiled_permissions(), &assets};
}

shell_context build_context_on_thread(const std::function<shell_context()>& make) {
    context_job job{&make, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, context_thread_stack) != 0 ||
        pthread_create(&thread, &attr, context_thread, &job) != 0)
        fatal_exit("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_setname_np(thread, "tamsa-context");
    pthread_join(thread, nullptr);
    if (!job.context) fatal_exit("the generated shell context failed during creation: " + job.failure);
    return *job.context;
}

} // namespace tamsa
