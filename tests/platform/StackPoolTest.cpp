// The worker stacks of a cycle: separate, guarded, handed out again last-in
// first-out once given back, and threads really run on them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <set>

#include "platform/StackPool.h"
#include "platform/WorkerThread.h"

namespace {

using platform::StackPool;

constexpr std::size_t kStackSize = 64 * 1024;

TEST(StackPool, StacksAreSeparateAndAFullPoolHandsOutNone) {
    StackPool pool(3, kStackSize);
    ASSERT_EQ(pool.Count(), 3u);
    std::set<std::uintptr_t> bases;
    for (int i = 0; i < 3; ++i) {
        const auto stack = pool.Take();
        ASSERT_TRUE(stack);
        EXPECT_GE(stack->Size, kStackSize);
        const auto base = reinterpret_cast<std::uintptr_t>(stack->Base);
        // No stack reaches into the next one, nor into its guard page.
        for (const std::uintptr_t other : bases) EXPECT_TRUE(base + stack->Size < other || other + stack->Size < base);
        bases.insert(base);
    }
    EXPECT_FALSE(pool.Take());
}

TEST(StackPool, TheStackGivenBackLastIsHandedOutFirst) {
    StackPool pool(3, kStackSize);
    const auto a = pool.Take();
    const auto b = pool.Take();
    ASSERT_TRUE(a && b);
    pool.Give(a->Index);
    pool.Give(b->Index);
    const auto next = pool.Take();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Index, b->Index);
    EXPECT_EQ(next->Base, b->Base);
    EXPECT_EQ(pool.Take()->Index, a->Index);
}

TEST(StackPool, AnEmptyOrRefusedPoolHandsOutNothing) {
    EXPECT_FALSE(StackPool().Take());
    EXPECT_FALSE(StackPool(0, kStackSize).Take());
    // More address space than a process has (a pebibyte), and more than a size can count.
    for (const std::size_t count : {std::size_t{1} << 20, std::size_t{1} << 40}) {
        StackPool huge(count, std::size_t{1} << 30);
        EXPECT_EQ(huge.Count(), 0u) << count;
        EXPECT_FALSE(huge.Take()) << count;
    }
}

TEST(StackPool, AThreadRunsOnItsStackAndTheNextOneReusesIt) {
    // The workers' own size: the sanitizers' runtimes keep a large part of each thread's stack.
    StackPool pool(2, platform::WorkerThread::DefaultStackSize());
    for (int round = 0; round < 2; ++round) {
        const auto stack = pool.Take();
        ASSERT_TRUE(stack);
        std::atomic<std::uintptr_t> local{0};
        {
            platform::WorkerThread thread(
                [&] {
                    int onStack = 0;
                    local = reinterpret_cast<std::uintptr_t>(&onStack);
                },
                stack->Base, stack->Size);
        }  // joined
        const auto base = reinterpret_cast<std::uintptr_t>(stack->Base);
        EXPECT_GE(local.load(), base);
        EXPECT_LT(local.load(), base + stack->Size);
        EXPECT_EQ(stack->Index, 0u) << "round " << round;
        pool.Give(stack->Index);
    }
}

TEST(StackPoolDeathTest, RunningOverAStackHitsItsGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StackPool pool(2, kStackSize);
    const auto lower = pool.Take();
    ASSERT_TRUE(lower);
    // The byte just below a stack is its guard page.
    EXPECT_DEATH(*(static_cast<volatile char*>(lower->Base) - 1) = 1, "");
}

}  // namespace
