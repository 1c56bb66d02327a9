// The ordered pool: every task runs once and comes back in the order it was given, whichever
// thread ran it and however long it took; a task no thread has started runs on the taker's.
#include "platform/ordered_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Work of a length that differs from task to task, so that later tasks often end first.
struct Sum final : ct::Task {
  uint64_t n = 0;
  uint64_t sum = 0;
  int runs = 0;
  std::thread::id ran_on;
  void Run() override {
    for (uint64_t i = 0; i < n; ++i) sum += i * i;
    ++runs;
    ran_on = std::this_thread::get_id();
  }
};

uint64_t Expected(uint64_t n) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += i * i;
  return sum;
}

TEST(OrderedPoolTest, HandsTasksBackInTheOrderGivenEachRunOnce) {
  for (int threads : {0, 1, 3, 16}) {
    SCOPED_TRACE(threads);
    platform::OrderedPool pool(threads, 8);
    std::vector<Sum> tasks(500);
    for (size_t i = 0; i < tasks.size(); ++i) tasks[i].n = (i * 7919) % 20000;
    size_t given = 0, taken = 0;
    // Kept full: a task is given whenever one is taken back, sometimes first without waiting.
    while (taken < tasks.size()) {
      while (given < tasks.size() && given - taken < pool.capacity()) pool.Submit(tasks[given++]);
      ct::Task* back = taken % 3 == 0 ? pool.TakeNextIfDone() : nullptr;
      if (back == nullptr) back = pool.TakeNext();
      ASSERT_EQ(&tasks[taken], back);
      // Done by the time it is back, and what it wrote is seen here.
      ASSERT_EQ(1, tasks[taken].runs) << taken;
      ASSERT_EQ(Expected(tasks[taken].n), tasks[taken].sum) << taken;
      ++taken;
    }
    EXPECT_EQ(nullptr, pool.TakeNext()) << "nothing is out";
    EXPECT_EQ(nullptr, pool.TakeNextIfDone());
    for (const Sum& t : tasks) EXPECT_EQ(1, t.runs);
  }
}

TEST(OrderedPoolTest, WithoutThreadsTheTakerRunsEachTask) {
  platform::OrderedPool pool(0, 4);
  EXPECT_EQ(0u, pool.threads());
  Sum a, b;
  a.n = 10;
  b.n = 20;
  pool.Submit(a);
  pool.Submit(b);
  EXPECT_EQ(nullptr, pool.TakeNextIfDone()) << "not run yet";
  EXPECT_EQ(&a, pool.TakeNext());
  EXPECT_EQ(1, a.runs);
  EXPECT_EQ(std::this_thread::get_id(), a.ran_on);
  EXPECT_EQ(0, b.runs) << "only the one taken back";
  EXPECT_EQ(&b, pool.TakeNext());
  EXPECT_EQ(1, b.runs);
}

TEST(OrderedPoolTest, AStoppedPoolStartsNothingMore) {
  Sum a, b;
  {
    platform::OrderedPool pool(0, 4);
    pool.Submit(a);
    pool.Submit(b);
    pool.Stop();
    pool.Stop();  // and the destructor once more
  }
  EXPECT_EQ(0, a.runs);
  EXPECT_EQ(0, b.runs);
}

}  // namespace
