#pragma once

#include <cstddef>
#include <memory>

namespace ct {

// A piece of work for a TaskPool. Run is called once, on one of the pool's threads or on the
// thread that takes the task back; it must not throw, and touches nothing that the giver touches
// before taking it back.
class Task {
 public:
  virtual void Run() = 0;

 protected:
  ~Task() = default;
};

// Threads that run tasks and hand them back in the order they were given: the one way the core
// works on several threads. One thread gives and takes back; at most capacity() tasks are out
// (given and not taken back) at once, and a task's memory is the giver's, to be kept until it is
// taken back or the pool has stopped. Whatever a task wrote is seen by the thread that takes it.
class TaskPool {
 public:
  virtual ~TaskPool() = default;

  virtual size_t capacity() const = 0;
  // Gives `task` to the pool; fewer than capacity() tasks must be out.
  virtual void Submit(Task& task) = 0;
  // The first task given and not yet taken back, once it has run; when no thread of the pool has
  // started it, it runs here, on the caller's thread. Null when no task is out.
  virtual Task* TakeNext() = 0;
  // The same, but while that task runs on another thread this one runs tasks that no thread has
  // started, rather than sleep: for a giver that needs every task back, not the first one soon.
  virtual Task* TakeNextHelping() = 0;
  // The same without waiting: null also while that task has not yet run.
  virtual Task* TakeNextIfDone() = 0;
  // No task starts after this, and it returns once those running have ended: the memory of every
  // task may then go, taken back or not. Nothing may be given or taken afterwards.
  virtual void Stop() = 0;
};

// Where the core gets its pools: the file system hands them (FileSystem::Pools), as it hands
// the count of CPUs.
class TaskPools {
 public:
  virtual ~TaskPools() = default;

  // A pool of up to `threads` threads (fewer when the system gives no more; with none, every task
  // runs on the thread that takes it back) with room for `capacity` tasks out at once. The
  // threads sleep while there is nothing to run, and end with the pool.
  virtual std::unique_ptr<TaskPool> Start(int threads, size_t capacity) = 0;
};

}  // namespace ct
