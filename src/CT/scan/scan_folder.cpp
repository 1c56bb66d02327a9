#include "CT/scan/scan_folder.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "CT/helper_threads.h"
#include "CT/tags/id3v1.h"
#include "CT/tags/id3v2.h"

namespace ct {

ScanOptions DefaultScanOptions;

namespace {

// More threads than this gain nothing even on a slow share, and each holds open descriptors.
constexpr int kMaxThreads = 128;
// Requests in flight on a share whose every call waits on the other side.
constexpr int kRemoteThreads = 64;

// Frees whatever the stack still holds when the scan ends, also when a file fails to open.
struct StackOwner {
  TStackPtr* top = nullptr;
  ~StackOwner() {
    while (top != nullptr) PopFolder(top);
  }
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const {
    return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};
using VisitedSet = std::unordered_set<FolderId, FolderIdHash>;

// Whether the scan has been asked to end early; notes it in `out`.
bool Stopped(const ScanOptions& options, ScanResult& out) {
  if (options.progress == nullptr || !options.progress->stop.load(std::memory_order_relaxed)) {
    return false;
  }
  out.stopped = true;
  return true;
}

// The dot rule also skips "." and "..".
bool IsSubFolder(const DirEntry& e) { return IsFolderEntry(e) && e.name.front() != '.'; }

// Names beginning with a dot are read like any other.
bool IsTagFile(const DirEntry& e, std::string_view mask) {
  return !IsFolderEntry(e) && MatchesMask(e.name, mask);
}

inline unsigned char Upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

inline bool SameLetter(char a, char b) {
  return Upper(static_cast<unsigned char>(a)) == Upper(static_cast<unsigned char>(b));
}

// Whether a file whose tail read gave `result` into `tag` is one to look for an ID3v2 tag in:
// it was read, or is too short to hold an ID3v1 tag (or is not a regular file, which the reader
// then leaves unopened), and holds none.
bool WantsId3v2(const unsigned char* tag, TailResult result) {
  return result.status == TailStatus::kShort ||
         (result.status == TailStatus::kRead && !HasId3v1Tag(tag));
}

// The second read of a file without an ID3v1 tag, when the scan reads ID3v2 tags: its start.
// Whoever reads the tail does this too, so that a pool reads both ends in parallel.
bool ReadStartTag(const ScanOptions& options, Folder& folder, const DirEntry& entry,
                  const unsigned char* tag, TailResult result, Id3v2Frames& frames) {
  if (!options.read_id3v2 || !WantsId3v2(tag, result)) return false;
  std::unique_ptr<ReadableFile> file;
  if (folder.OpenEntry(entry, file) != 0) {
    frames.Clear();
    return false;
  }
  return ReadId3v2(*file, *options.id3v2, frames);
}

// What follows the read of one file, in the walk's order, whichever walk read it: the file's
// record (from `v2`, its ID3v2 tag, when one was read), counted for whoever watches the scan;
// for a file that could not be opened or read, the failure is noted and the walk goes on.
// Returns false when the scan is to stop here.
bool FinishFile(FileSystem& files, TagList& list, const std::string& path, const unsigned char* tag,
                TailResult result, const Id3v2Frames* v2, const ScanOptions& options,
                ScanResult& out) {
  if (v2 != nullptr) {
    AppendId3v2(list, path, *v2);
  } else {
    AppendTagBlock(list, path, tag, result.status == TailStatus::kRead);
    const bool failed =
        result.status == TailStatus::kOpenFailed || result.status == TailStatus::kReadFailed;
    if (failed && out.failed_files++ == 0) {
      out.first_failure = FailureText(
          result.status == TailStatus::kOpenFailed ? "Cannot open file" : "Cannot read file", path,
          files.ErrorText(result.error));
    }
  }
  if (options.progress == nullptr) return true;
  options.progress->done.fetch_add(1, std::memory_order_relaxed);
  return !Stopped(options, out);
}

// One folder after another, one file after another, on the caller's thread. Each folder is
// listed once, its sub-folders taken from the listing before its files are read, and each file
// is opened relative to its folder.
ScanResult PlainWalk(FileSystem& files, std::string_view path, std::string_view mask, TagList& list,
                     const ScanOptions& options) {
  ScanResult out;
  StackOwner stack;
  VisitedSet visited;
  std::string folder(path);
  std::string file;  // reused for every file, so that a file's path costs no allocation
  FolderListing listing;
  unsigned char tag[kTagSize];
  Id3v2Frames frames;
  do {
    // On the first pass the stack is empty; later its top is the folder about to be visited.
    PopFolder(stack.top);
    if (Stopped(options, out)) return out;
    const std::unique_ptr<Folder> dir = files.OpenFolder(folder);
    if (dir && visited.insert(dir->id()).second) {
      dir->List(listing);
      for (const DirEntry& e : listing.entries) {
        if (!IsSubFolder(e)) continue;
        std::string sub;
        sub.reserve(folder.size() + e.name.size() + 1);
        sub.append(folder).append(e.name).push_back('/');
        PushFolder(stack.top, std::move(sub));
      }
      for (const DirEntry& e : listing.entries) {
        if (!IsTagFile(e, mask)) continue;
        file.assign(folder).append(e.name);
        const TailResult result = dir->ReadTail(e, tag, kTagSize);
        const bool v2 = ReadStartTag(options, *dir, e, tag, result, frames);
        if (!FinishFile(files, list, file, tag, result, v2 ? &frames : nullptr, options, out)) {
          return out;
        }
      }
    }
    if (stack.top != nullptr) folder = stack.top->Path;
  } while (stack.top != nullptr);
  return out;
}

// The same walk with its reads done ahead by a pool of threads. The caller's thread runs the
// walk itself (the folder stack, the visited set, the order) and appends every record; the pool
// only lists folders and reads tails. Files go through a ring of slots in the walk's order, so
// a record is appended only once every file before it has been, and the failures are noted in
// that order as the plain walk notes them. The folders on the top of the stack, the next to be
// visited, are listed ahead too.
//
// The walk hands out files by publishing slot numbers; a worker claims the next one with one
// atomic step, so a file costs no lock. Threads sleep only after finding nothing to do for a
// while, and the walk publishes files in batches so that waking them is rare.
class ParallelWalk {
 public:
  ParallelWalk(FileSystem& files, std::string_view mask, int threads, const ScanOptions& options)
      : files_(files),
        mask_(mask),
        options_(options),
        ring_size_(static_cast<size_t>(std::clamp(4 * threads, 64, 256))),
        ring_(new FileSlot[ring_size_]),
        max_listings_(static_cast<size_t>(std::min(threads, 64))),
        workers_(std::make_unique<HelperThreads>(threads, [this] { Work(); })) {}

  // Stops the pool before any folder or slot it may be reading is freed, also when the walk ends
  // part way.
  ~ParallelWalk() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    work_cv_.notify_all();
    workers_.reset();
  }

  bool has_workers() const { return workers_->count() > 0; }

  ScanResult Run(std::string_view path, TagList& list) {
    stack_.push_back(std::make_unique<FolderJob>(std::string(path)));
    TopUp();
    size_t head = 0, tail = 0;  // slots [head, tail) are given out, slot n at ring_[n % size]
    bool walking = true;
    std::string file;
    for (;;) {
      // Refilled a quarter of the ring at a time, so that the pool is woken once per batch.
      if (walking && ring_size_ - (tail - head) >= ring_size_ / 4) {
        while (tail - head < ring_size_) {
          walking = NextFile(ring_[tail % ring_size_]);
          if (!walking) break;
          ++tail;
          // Published at once while the pool may be short of work, else at the batch's end.
          if (tail - head <= ring_size_ / 8) Publish(tail);
        }
        Publish(tail);
      }
      if (head == tail) break;
      if (stopped_) break;
      FileSlot& slot = ring_[head % ring_size_];
      Wait(slot.done);
      // Folders before this file's have had all their files appended.
      while (open_.front().get() != slot.folder) open_.pop_front();
      file.assign(slot.folder->path).append(slot.entry->name);
      slot.done.store(false, std::memory_order_relaxed);
      ++head;
      if (!FinishFile(files_, list, file, slot.tag, slot.result, slot.has_v2 ? &slot.v2 : nullptr,
                      options_, out_)) {
        break;
      }
    }
    return out_;
  }

 private:
  struct FolderJob {
    explicit FolderJob(std::string p) : path(std::move(p)) {}
    std::string path;  // ends in "/"
    std::unique_ptr<Folder> folder;
    FolderListing listing;
    bool opened = false;     // written by whoever lists it, read after `done`
    bool submitted = false;  // the walk's own: given to the pool
    size_t files = 0;        // the walk's own: slots given out for its files
    std::atomic<bool> done{false};
  };
  struct FileSlot {
    FolderJob* folder = nullptr;                // not owned: one of open_
    const DirEntry* entry = nullptr;            // in folder's listing
    unsigned char tag[kTagSize];
    TailResult result{TailStatus::kShort, 0};
    Id3v2Frames v2;  // the ID3v2 tag, when has_v2
    bool has_v2 = false;
    std::atomic<bool> done{false};
  };

  void List(FolderJob& job) {
    job.folder = files_.OpenFolder(job.path);
    job.opened = job.folder != nullptr;
    if (job.opened) job.folder->List(job.listing);
  }

  bool HasWork() const {
    return folders_waiting_.load() > 0 || claimed_.load() < published_.load();
  }

  // Folders first: every file after them waits for their listings.
  void Work() {
    int idle_rounds = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      if (folders_waiting_.load(std::memory_order_relaxed) > 0) {
        FolderJob* job = nullptr;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!folders_.empty()) {
            job = folders_.front();
            folders_.pop_front();
            folders_waiting_.fetch_sub(1);
          }
        }
        if (job != nullptr) {
          List(*job);
          Finished(job->done);
          idle_rounds = 0;
          continue;
        }
      }
      size_t n = claimed_.load(std::memory_order_relaxed);
      if (n < published_.load(std::memory_order_acquire)) {
        if (!claimed_.compare_exchange_weak(n, n + 1)) continue;
        FileSlot& s = ring_[n % ring_size_];
        s.result = s.folder->folder->ReadTail(*s.entry, s.tag, kTagSize);
        s.has_v2 = ReadStartTag(options_, *s.folder->folder, *s.entry, s.tag, s.result, s.v2);
        Finished(s.done);
        idle_rounds = 0;
        continue;
      }
      // Nothing to do: look again for a while, the walk is likely about to publish more, then
      // sleep until it does. `idle_` raised before HasWork is looked at, against Publish storing
      // before it looks at `idle_`: one of the two sides sees the other.
      if (++idle_rounds < 200) {
        std::this_thread::yield();
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.fetch_add(1);
      work_cv_.wait(lock, [this] { return stop_.load() || HasWork(); });
      idle_.fetch_sub(1);
      idle_rounds = 0;
    }
  }

  void WakeIdle() {
    if (idle_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    work_cv_.notify_all();
  }

  void Publish(size_t tail) {
    if (published_.load(std::memory_order_relaxed) == tail) return;
    published_.store(tail);
    WakeIdle();
  }

  // The one the walk needs first goes foremost.
  void SubmitFolders(const std::vector<FolderJob*>& first_needed_first) {
    if (first_needed_first.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = first_needed_first.size(); i-- > 0;) {
        folders_.push_front(first_needed_first[i]);
      }
      folders_waiting_.fetch_add(first_needed_first.size());
    }
    WakeIdle();
  }

  // The end of a job, for the walk. `awaited_` names the flag the walk sleeps on, so that a
  // worker wakes it only for that one: the store of the flag and the load of `awaited_` here,
  // against the store of `awaited_` and the load of the flag in Wait, make sure one of the two
  // sides sees the other.
  void Finished(std::atomic<bool>& done) {
    done.store(true);
    if (awaited_.load() == &done) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_cv_.notify_one();
    }
  }

  void Wait(const std::atomic<bool>& done) {
    for (int spin = 0; spin < 2000; ++spin) {
      if (done.load(std::memory_order_acquire)) return;
      if (spin >= 100) std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_.store(&done);
    done_cv_.wait(lock, [&done] { return done.load(); });
    awaited_.store(nullptr);
  }

  // Gives the pool the listings of the folders on the top of the stack, up to max_listings_ of
  // them given out and not yet visited. Only the top is looked at: the walk visits it first, and
  // each listing ahead holds the folder open.
  void TopUp() {
    std::vector<FolderJob*>& batch = batch_;
    batch.clear();
    const size_t bottom = stack_.size() > 2 * max_listings_ ? stack_.size() - 2 * max_listings_ : 0;
    for (size_t i = stack_.size(); i-- > bottom && listings_ahead_ < max_listings_;) {
      FolderJob& job = *stack_[i];
      if (job.submitted) continue;
      job.submitted = true;
      ++listings_ahead_;
      batch.push_back(&job);
    }
    SubmitFolders(batch);
  }

  // Moves the walk on to its next file and puts it into `slot`; false when the walk is over.
  bool NextFile(FileSlot& slot) {
    for (;;) {
      if (current_ != nullptr) {
        const std::vector<DirEntry>& entries = current_->listing.entries;
        while (next_entry_ < entries.size()) {
          const DirEntry& e = entries[next_entry_++];
          if (!IsTagFile(e, mask_)) continue;
          slot.folder = current_;
          slot.entry = &e;
          ++current_->files;
          return true;
        }
        // A folder without files is let go at once: nothing will look at it again.
        if (current_->files == 0) open_.pop_back();
        current_ = nullptr;
      }
      if (stack_.empty()) return false;
      // Checked once per folder too, so that a walk through folders without files stops as well.
      if (Stopped(options_, out_)) {
        stopped_ = true;
        return false;
      }
      std::unique_ptr<FolderJob> job = std::move(stack_.back());
      stack_.pop_back();
      if (job->submitted) {
        --listings_ahead_;
        TopUp();
        Wait(job->done);
      } else {
        List(*job);
      }
      if (!job->opened || !visited_.insert(job->folder->id()).second) continue;
      for (const DirEntry& e : job->listing.entries) {
        if (!IsSubFolder(e)) continue;
        std::string sub;
        sub.reserve(job->path.size() + e.name.size() + 1);
        sub.append(job->path).append(e.name).push_back('/');
        stack_.push_back(std::make_unique<FolderJob>(std::move(sub)));
      }
      TopUp();
      open_.push_back(std::move(job));
      current_ = open_.back().get();
      next_entry_ = 0;
    }
  }

  FileSystem& files_;
  const std::string_view mask_;
  const ScanOptions& options_;
  const size_t ring_size_;
  const std::unique_ptr<FileSlot[]> ring_;
  const size_t max_listings_;

  // The walk's own state, touched only by the caller's thread.
  std::vector<std::unique_ptr<FolderJob>> stack_;  // the next folder to visit at the back
  std::deque<std::unique_ptr<FolderJob>> open_;    // visited, files still in the ring
  FolderJob* current_ = nullptr;                   // not owned: open_.back() while walked
  size_t next_entry_ = 0;
  size_t listings_ahead_ = 0;
  VisitedSet visited_;
  std::vector<FolderJob*> batch_;
  ScanResult out_;
  bool stopped_ = false;  // the walk was told to stop while it looked for the next file

  // Shared with the pool.
  std::atomic<size_t> published_{0};  // slots below it are ready to be read
  std::atomic<size_t> claimed_{0};    // slots below it have been taken by a worker
  std::atomic<size_t> folders_waiting_{0};
  std::atomic<int> idle_{0};
  std::atomic<bool> stop_{false};
  std::atomic<const std::atomic<bool>*> awaited_{nullptr};
  std::mutex mutex_;                 // guards folders_ and the two sleeps
  std::deque<FolderJob*> folders_;   // not owned: jobs of stack_ to list, first needed first
  std::condition_variable work_cv_;  // the pool sleeps here
  std::condition_variable done_cv_;  // the walk sleeps here
  std::unique_ptr<HelperThreads> workers_;  // started last, stopped first
};

int ThreadsFor(FileSystem& files, const std::string& path, int asked) {
  if (asked > 0) return std::min(asked, kMaxThreads);
  if (files.IsRemoteFolder(path)) return kRemoteThreads;
  // On one CPU the pool would only add its hand-overs to the plain walk's work. With more, a few
  // requests per CPU: a warm disk is kept busy by one per CPU, a cold one by many at once.
  const int cpus = files.UsableCpuCount();
  return cpus == 1 ? 1 : std::min(4 * cpus, kRemoteThreads);
}

}  // namespace

std::string BrowseForFolder(Dialogs& dialogs, std::string_view title, uint32_t flags) {
  return dialogs.PickFolder(title, flags);
}

void PushFolder(TStackPtr*& stack, std::string path) {
  stack = new TStackPtr{std::move(path), stack};
}

void PopFolder(TStackPtr*& stack) {
  if (stack == nullptr) return;
  TStackPtr* top = stack;
  stack = top->Next;
  delete top;
}

bool IsFolderEntry(const DirEntry& entry) { return entry.is_dir; }

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*") return true;
  // Greedy match; on a mismatch the last "*" takes one byte more and the rest is tried again.
  // Each byte of the name is retried at most once per "*", so no mask can make this blow up.
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || SameLetter(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::string ScanFailureMessage(const ScanResult& result) {
  if (result.failed_files == 0) return {};
  const int64_t others = result.failed_files - 1;
  if (others == 0) return result.first_failure;
  return result.first_failure + ". " + std::to_string(others) +
         (others == 1 ? " more file" : " more files") + " could not be opened or read.";
}

ScanResult ScanFolder(FileSystem& files, std::string_view path, std::string_view mask, TagList list,
                      const ScanOptions& options) {
  assert(!options.read_id3v2 || options.id3v2 != nullptr);
  const int threads = ThreadsFor(files, std::string(path), options.threads);
  if (threads > 1) {
    ParallelWalk walk(files, mask, threads, options);
    if (walk.has_workers()) return walk.Run(path, list);
  }
  return PlainWalk(files, path, mask, list, options);
}

}  // namespace ct
