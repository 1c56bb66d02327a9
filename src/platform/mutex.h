// A mutex and a condition variable that clang's -Wthread-safety can follow: the shared state of
// every thread pool is declared GUARDED_BY its mutex, and the build with that warning as an
// error (-DMP3SHELF_THREAD_SAFETY=ON) refuses code that touches it without holding the lock.
// libstdc++'s own std::mutex carries no such annotations. Other compilers see plain classes.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MP3SHELF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MP3SHELF_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MP3SHELF_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MP3SHELF_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MP3SHELF_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) MP3SHELF_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) MP3SHELF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) MP3SHELF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) MP3SHELF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MP3SHELF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from its construction to its end.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class CondVar {
 public:
  // Lets go of `mutex`, sleeps until woken (or, rarely, for no reason) and takes it again: the
  // caller looks at what it waits for again, in a loop.
  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace platform
