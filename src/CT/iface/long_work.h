#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace ct {

// What a long part of a command shares, across threads, with whoever runs it: how far it has
// come, and whether the user has asked it to stop.
struct WorkProgress {
  std::atomic<int64_t> done{0};   // items finished so far: counted by the work, shown by the runner
  std::atomic<bool> stop{false};  // set by the runner; a work that can end early looks at it
};

// How a command runs its long parts, those that touch no view: a scan, reading or writing a
// database, building the groups of a tree. The window runs them off its own thread and keeps
// painting meanwhile, taking no other command until the work is over; the headless tool and the
// tests run them in place. Either way the command goes on only once the work has ended.
class LongWork {
 public:
  virtual ~LongWork() = default;
  // Runs `work` to its end and returns, throwing what it threw. `progress` is null, or what a
  // work whose total is not known beforehand counts in and is told to stop through.
  virtual void Run(const std::function<void()>& work, WorkProgress* progress) = 0;
  // True when Run runs the work on the caller's own thread, where the views may be touched.
  virtual bool InPlace() const { return false; }
};

// Runs every work where it is asked for, on the caller's thread.
class InPlaceWork : public LongWork {
 public:
  void Run(const std::function<void()>& work, WorkProgress*) override { work(); }
  bool InPlace() const override { return true; }
};

}  // namespace ct
