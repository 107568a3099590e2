// Threads let go at once: every one runs its work. MinGW's std::thread detached at once lost about one start in
// two thousand under Wine on a busy machine (the work never run, or the program ended by a fault).
#include "base/detached_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace qv {
namespace {

TEST(DetachedThread, EveryThreadLetGoAtOnceRunsItsWork) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    constexpr int kThreads = 4000;
    for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(StartDetached([ran, i] { ran->fetch_add(i >= 0 ? 1 : 0); }));
    for (int waited = 0; waited < 1000 && ran->load() < kThreads; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran->load(), kThreads);
}

}  // namespace
}  // namespace qv
