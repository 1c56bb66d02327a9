#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_faults.h"

namespace fakes {

inline constexpr int kFileCallKinds = static_cast<int>(platform::FileCall::kLock) + 1;

inline const char* FileCallName(platform::FileCall call) {
  static constexpr const char* kNames[kFileCallKinds] = {
      "open", "create", "read", "write", "sync", "close", "rename", "link", "remove", "lock"};
  return kNames[static_cast<int>(call)];
}

// Stands in the platform layer's calls on files while it lives: counts them by kind, notes them
// in `log` when `logging` is set, and fails the one chosen with FailAt, or whatever `on_call`
// decides. Calls from several threads are taken one at a time.
class FileFaults {
 public:
  FileFaults() {
    platform::SetFileFaults([this](const platform::FileCallInfo& info) { return Take(info); });
  }
  ~FileFaults() { platform::SetFileFaults({}); }
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // The call of kind `call` numbered `n` (from 0, counting from the injector's start) gives
  // `error`, an error number or platform::kShortTransfer.
  void FailAt(platform::FileCall call, int n, int error) {
    fail_call_ = call;
    fail_at_ = n;
    fail_error_ = error;
  }
  int Count(platform::FileCall call) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return counts_[static_cast<size_t>(call)];
  }

  // Asked for every call with its number among those of its kind, unless FailAt chose it; what
  // it gives is the call's fate, as for platform::SetFileFaults.
  std::function<int(const platform::FileCallInfo&, int n)> on_call;
  bool logging = false;
  // "<kind> <path> <to>": the names' last parts, for the calls that take names.
  std::vector<std::string> log;

 private:
  static std::string LastPart(const char* path) {
    const std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  }

  int Take(const platform::FileCallInfo& info) {
    std::lock_guard<std::mutex> hold(mutex_);
    const int n = counts_[static_cast<size_t>(info.call)]++;
    if (logging) {
      std::string line = FileCallName(info.call);
      if (*info.path != '\0') line += " " + LastPart(info.path);
      if (*info.to != '\0') line += " " + LastPart(info.to);
      log.push_back(line);
    }
    if (info.call == fail_call_ && n == fail_at_) return fail_error_;
    return on_call ? on_call(info, n) : 0;
  }

  mutable std::mutex mutex_;
  std::array<int, kFileCallKinds> counts_{};
  platform::FileCall fail_call_ = platform::FileCall::kOpen;
  int fail_at_ = -1;
  int fail_error_ = 0;
};

}  // namespace fakes
