// Building the shell context: its own thread with an 8 MiB stack, and the fatal exit.
#include <gtest/gtest.h>

#include <pthread.h>

#include "app.hpp"

namespace tamsa::testing {
const asset_table& fixture_assets();
}

namespace {

TEST(ShellContext, IsBuiltOnAThreadWithAnEightMegabyteStack) {
    const auto caller = pthread_self();
    bool other_thread = false;
    std::size_t stack = 0;
    // The lambda runs on the helper thread, so pthread_self there is compared with the caller's
    // id, and the stack size is read from that thread's own attributes.
    const auto context = tamsa::build_context_on_thread([&] {
        other_thread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return tamsa::make_context(tamsa::testing::fixture_assets());
    });
    EXPECT_TRUE(other_thread);
    // The stack must be at least 8 × 1024 × 1024 = 8388608 bytes; the reported size may be larger
    // than that.
    EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
    EXPECT_EQ(context.assets, &tamsa::testing::fixture_assets());
    EXPECT_EQ(context.config->main_window.label, "main");
}

TEST(ShellContextDeathTest, FailureInsideTheThreadExitsWith101) {
    // A throw inside the builder must end the process with code 101 and a stderr line matching the
    // pattern, so this runs as a death test in a child process.
    EXPECT_EXIT(tamsa::build_context_on_thread([]() -> tamsa::shell_context { throw std::runtime_error("boom"); }),
                ::testing::ExitedWithCode(101), "context failed during creation: boom");
}

TEST(ShellContext, RejectsATableWhoseEntriesAreNotWhereTheHashPutsThem) {
    const auto& good = tamsa::testing::fixture_assets();
    std::vector<tamsa::asset_entry> swapped(good.entries.begin(), good.entries.end());
    // Swapping the first and last entries keeps the key and displacements, so a hash lookup lands
    // on the wrong entry and make_context must reject the table. The untouched table shows the
    // check passes otherwise.
    std::swap(swapped.front(), swapped.back());
    const tamsa::asset_table broken{good.key, good.displacements, swapped, {}, {}};
    EXPECT_THROW(tamsa::make_context(broken), std::runtime_error);
    EXPECT_NO_THROW(tamsa::make_context(good));
}

} // namespace
