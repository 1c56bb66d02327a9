// The minimal loop that any scan of a folder tree must do: each folder listed once, each MP3 file
// opened relative to its folder, its size taken, its last 128 bytes read with pread, closed. On
// one thread in the walk's order, or on many sharing one stack of folders (as many requests in
// flight as threads, no order kept, nothing kept of what was read): the limit of the disk or
// share. scan_bench runs it in process, scan_loop as a whole process.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline bool EndsInMp3(const char* name) {
  const size_t len = std::strlen(name);
  return len >= 4 && name[len - 4] == '.' && (name[len - 3] | 0x20) == 'm' &&
         (name[len - 2] | 0x20) == 'p' && name[len - 1] == '3';
}

// Lists `folder` once, hands each sub-folder to `push`, reads the tail of each MP3 file; returns
// the files read.
template <typename Push>
inline long LoopFolder(const std::string& folder, Push&& push) {
  thread_local char buffer[32 * 1024];
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  long files = 0;
  unsigned char tag[128];
  for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      if (d->d_type == DT_DIR) {
        if (d->d_name[0] != '.') push(folder + d->d_name + "/");
        continue;
      }
      if (d->d_type != DT_REG || !EndsInMp3(d->d_name)) continue;
      const int file = openat(fd, d->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      struct stat st;
      if (file >= 0 && fstat(file, &st) == 0 &&
          pread(file, tag, sizeof tag, st.st_size - 128) == 128)
        ++files;
      if (file >= 0) close(file);
    }
  }
  close(fd);
  return files;
}

inline long MinimalLoop(const std::string& root) {
  std::vector<std::string> stack{root + "/"};
  long files = 0;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    files += LoopFolder(folder, [&](std::string sub) { stack.push_back(std::move(sub)); });
  }
  return files;
}

// The same loop on `threads` threads sharing one queue of folders: as many requests in flight as
// there are threads, no order kept, nothing appended.
inline long ThreadedLoop(const std::string& root, int threads) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> queue{root + "/"};
  int busy = 0;
  long files = 0;
  auto work = [&] {
    long mine = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return !queue.empty() || busy == 0; });
      if (queue.empty()) break;
      std::string folder = std::move(queue.back());
      queue.pop_back();
      ++busy;
      lock.unlock();
      std::vector<std::string> subs;
      mine += LoopFolder(folder, [&](std::string sub) { subs.push_back(std::move(sub)); });
      lock.lock();
      --busy;
      for (std::string& s : subs) queue.push_back(std::move(s));
      cv.notify_all();
    }
    files += mine;
    cv.notify_all();
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return files;
}

}  // namespace bench
