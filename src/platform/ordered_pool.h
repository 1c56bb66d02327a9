#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "CT/iface/task_pool.h"
#include "platform/mutex.h"

namespace platform {

// The TaskPool of OS threads: one bounded queue of the tasks out, in the order given, under one
// mutex. A thread takes the first task that no thread has started, runs it without the lock and
// marks it done; the giver takes tasks back from the front once they are done, running the front
// one itself when no thread has started it. Threads and giver sleep on condition variables when
// they have nothing to do: nothing spins.
class OrderedPool final : public ct::TaskPool {
 public:
  // Starts up to `threads` threads; fewer when the OS gives no more (threads()).
  OrderedPool(int threads, size_t capacity);
  // Stops the pool.
  ~OrderedPool() override;
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  size_t threads() const { return threads_.size(); }

  size_t capacity() const override { return capacity_; }
  void Submit(ct::Task& task) override EXCLUDES(mutex_);
  ct::Task* TakeNext() override EXCLUDES(mutex_);
  ct::Task* TakeNextHelping() override EXCLUDES(mutex_);
  ct::Task* TakeNextIfDone() override EXCLUDES(mutex_);
  void Stop() override EXCLUDES(mutex_);

 private:
  enum class State : uint8_t { kWaiting, kRunning, kDone };
  struct Entry {
    ct::Task* task;  // not owned
    State state;
  };

  void Work() EXCLUDES(mutex_);
  void WakeOne() REQUIRES(mutex_);
  // Runs the first task no thread has started, letting go of the lock meanwhile.
  void RunFirstWaiting() REQUIRES(mutex_);
  Entry& At(uint64_t number) REQUIRES(mutex_) { return queue_[number - front_]; }
  bool AnyWaiting() const REQUIRES(mutex_) { return first_waiting_ < front_ + queue_.size(); }
  // Takes the front task back; it must be done.
  ct::Task* PopFront() REQUIRES(mutex_);

  const size_t capacity_;
  Mutex mutex_;
  CondVar work_given_;  // the threads sleep here
  CondVar front_done_;  // the giver sleeps here, for the front task
  // The tasks out, oldest first; task number n (counted from the pool's start) is at
  // queue_[n - front_]. Those from first_waiting_ on have not been started.
  std::deque<Entry> queue_ GUARDED_BY(mutex_);
  uint64_t front_ GUARDED_BY(mutex_) = 0;
  uint64_t first_waiting_ GUARDED_BY(mutex_) = 0;
  int idle_ GUARDED_BY(mutex_) = 0;         // threads asleep on work_given_
  bool waking_ GUARDED_BY(mutex_) = false;  // one of them signalled and not yet up
  bool giver_waits_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;  // the giver's own: started and joined by it
};

// Pools of OS threads.
class MachinePools final : public ct::TaskPools {
 public:
  std::unique_ptr<ct::TaskPool> Start(int threads, size_t capacity) override;
};

}  // namespace platform
