#include "platform/ordered_pool.h"

#include <cassert>
#include <system_error>

namespace platform {

OrderedPool::OrderedPool(int threads, size_t capacity) : capacity_(capacity) {
  assert(capacity > 0);
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // the tasks are shared out among those that started
    }
  }
}

OrderedPool::~OrderedPool() { Stop(); }

void OrderedPool::Submit(ct::Task& task) {
  MutexLock lock(mutex_);
  assert(!stopping_ && queue_.size() < capacity_);
  queue_.push_back({&task, State::kWaiting});
  WakeOne();
}

void OrderedPool::WakeOne() {
  // One thread on its way up at a time: it wakes the next itself if it finds more to run, so that
  // the giver, which has the walk to do, pays for few wake-ups.
  if (idle_ > 0 && !waking_) {
    waking_ = true;
    work_given_.Signal();
  }
}

void OrderedPool::RunFirstWaiting() {
  const uint64_t number = first_waiting_++;
  if (AnyWaiting()) WakeOne();
  Entry& entry = At(number);
  entry.state = State::kRunning;
  ct::Task* const task = entry.task;
  mutex_.Unlock();
  task->Run();
  mutex_.Lock();
  // The entry stays where it was: the front is taken back only once it is done.
  At(number).state = State::kDone;
  if (number == front_ && giver_waits_) front_done_.Signal();
}

void OrderedPool::Work() {
  MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && !AnyWaiting()) {
      ++idle_;
      work_given_.Wait(mutex_);
      --idle_;
      waking_ = false;
    }
    if (stopping_) return;
    RunFirstWaiting();
  }
}

ct::Task* OrderedPool::PopFront() {
  assert(queue_.front().state == State::kDone);
  ct::Task* const task = queue_.front().task;
  queue_.pop_front();
  ++front_;
  return task;
}

ct::Task* OrderedPool::TakeNext() {
  MutexLock lock(mutex_);
  assert(!stopping_);
  if (queue_.empty()) return nullptr;
  if (first_waiting_ == front_) RunFirstWaiting();
  while (queue_.front().state != State::kDone) {
    giver_waits_ = true;
    front_done_.Wait(mutex_);
    giver_waits_ = false;
  }
  return PopFront();
}

ct::Task* OrderedPool::TakeNextHelping() {
  MutexLock lock(mutex_);
  assert(!stopping_);
  if (queue_.empty()) return nullptr;
  while (queue_.front().state != State::kDone) {
    if (AnyWaiting()) {
      RunFirstWaiting();
      continue;
    }
    giver_waits_ = true;
    front_done_.Wait(mutex_);
    giver_waits_ = false;
  }
  return PopFront();
}

ct::Task* OrderedPool::TakeNextIfDone() {
  MutexLock lock(mutex_);
  assert(!stopping_);
  if (queue_.empty() || queue_.front().state != State::kDone) return nullptr;
  return PopFront();
}

void OrderedPool::Stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    work_given_.SignalAll();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::unique_ptr<ct::TaskPool> MachinePools::Start(int threads, size_t capacity) {
  return std::make_unique<OrderedPool>(threads, capacity);
}

}  // namespace platform
