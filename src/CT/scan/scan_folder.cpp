#include "CT/scan/scan_folder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <iterator>
#include <list>
#include <memory>
#include <queue>
#include <unordered_set>
#include <vector>

#include "CT/iface/task_pool.h"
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

// A multiplicative hash that every bit of the identity stirs, best taken by its high bits.
struct FolderIdHash {
  size_t operator()(const FolderId& id) const {
    return static_cast<size_t>((id.inode ^ (id.device * 0x9E3779B97F4A7C15ull)) *
                               0x9E3779B97F4A7C15ull);
  }
};
using VisitedSet = std::unordered_set<FolderId, FolderIdHash>;

// The folders a walk has visited, by identity; only ever added to. Open addressing with linear
// probing in one array, so that a folder costs no allocation of its own.
class FolderIdSet {
 public:
  // Adds `id`; false when it was there already.
  bool Insert(const FolderId& id) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    for (size_t at = Slot(id);; at = (at + 1) & (slots_.size() - 1)) {
      Entry& e = slots_[at];
      if (!e.used) {
        e = {id, true};
        ++count_;
        return true;
      }
      if (e.id == id) return false;
    }
  }
  bool Contains(const FolderId& id) const {
    if (slots_.empty()) return false;
    for (size_t at = Slot(id);; at = (at + 1) & (slots_.size() - 1)) {
      const Entry& e = slots_[at];
      if (!e.used) return false;
      if (e.id == id) return true;
    }
  }

 private:
  struct Entry {
    FolderId id;
    bool used = false;
  };
  size_t Slot(const FolderId& id) const { return FolderIdHash()(id) >> shift_; }
  void Grow() {
    std::vector<Entry> old(slots_.empty() ? 1024 : 2 * slots_.size());
    shift_ = 64 - std::countr_zero(old.size());
    old.swap(slots_);
    count_ = 0;
    for (const Entry& e : old) {
      if (e.used) Insert(e.id);
    }
  }

  std::vector<Entry> slots_;  // a power of two of them, at most half used
  int shift_ = 64;            // 64 less the bits of a slot's number
  size_t count_ = 0;
};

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
    if (failed && out.failures() == 0) {
      out.first_failure = FailureText(
          result.status == TailStatus::kOpenFailed ? "Cannot open file" : "Cannot read file", path,
          files.ErrorText(result.error));
    }
    out.failed_files += failed;
  }
  if (options.progress == nullptr) return true;
  options.progress->done.fetch_add(1, std::memory_order_relaxed);
  return !Stopped(options, out);
}

// The path of a folder of the walk, which ends in "/", as a message names it.
std::string FolderName(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// Notes that the folder `path` could not be opened (or listed) for `error`. The chosen folder
// ends the scan before anything is appended: an empty catalogue would pass for an empty folder,
// and its save would replace a good database. One below it is counted with the files that could
// not be read; the kernel's own file systems there are no one's files and are passed by, as is
// an entry that is no folder any more (replaced by a file since its folder was listed).
void FolderFailed(FileSystem& files, std::string_view path, int error, bool chosen,
                  ScanResult& out) {
  if (!chosen && (error == kKernelFolder || error == ENOTDIR)) return;
  if (out.failures() == 0) {
    out.first_failure = FailureText("Cannot open folder", FolderName(path), files.ErrorText(error));
    out.first_is_folder = true;
  }
  ++out.failed_folders;
  out.folder_failed = chosen;
}

// Folders held open past their listing, so that their sub-folders are opened relative to them:
// beyond this many (a tree deep and wide at once), a sub-folder is opened by its path instead.
// Well within the 1024 descriptors a process is usually allowed.
constexpr int kMaxHeldOpen = 256;

// One folder after another, one file after another, on the caller's thread. Each folder is
// listed once, its sub-folders taken from the listing before its files are read, and each file
// is opened relative to its folder. A folder stays open, with its listing, until its last
// sub-folder has been opened relative to it.
ScanResult PlainWalk(FileSystem& files, std::string_view path, std::string_view mask, TagList& list,
                     const ScanOptions& options) {
  // A listed folder kept for its sub-folders still on the stack; closed with the last of them.
  struct Listed {
    explicit Listed(int& held) : held(held) { ++held; }
    ~Listed() { --held; }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    int& held;
    std::unique_ptr<Folder> folder;
    FolderListing listing;
  };
  // Where a folder on the stack is opened from: its entry in the listing of the folder above,
  // or, when that one was not kept, its path.
  struct From {
    std::shared_ptr<Listed> parent;
    DirEntry entry;
  };
  ScanResult out;
  StackOwner stack;
  int held = 0;            // folders listed and still open
  std::vector<From> from;  // beside the stack, an entry for each of its nodes
  FolderIdSet visited;
  std::string folder(path);
  std::string file;  // reused for every file, so that a file's path costs no allocation
  unsigned char tag[kTagSize];
  Id3v2Frames frames;
  bool chosen = true;
  do {
    // On the first pass the stack is empty; later its top is the folder about to be visited.
    std::unique_ptr<Folder> dir;
    int error;
    if (chosen) {
      error = files.OpenFolder(folder, dir);
    } else {
      PopFolder(stack.top);
      const From at = from.back();
      from.pop_back();
      error =
          at.parent ? at.parent->folder->OpenFolder(at.entry, dir) : files.OpenFolder(folder, dir);
    }
    if (Stopped(options, out)) return out;
    std::shared_ptr<Listed> listed;
    if (error == 0 && visited.Insert(dir->id())) {
      listed = std::make_shared<Listed>(held);
      listed->folder = std::move(dir);
      error = listed->folder->List(listed->listing);
    }
    if (error != 0) {
      FolderFailed(files, folder, error, chosen, out);
      if (chosen) return out;
    } else if (listed) {
      const FolderListing& listing = listed->listing;
      // Past the bound the sub-folders are opened by their paths, and this one is closed once
      // its files are read.
      const bool keep = held <= kMaxHeldOpen;
      for (const DirEntry& e : listing.entries) {
        if (!IsSubFolder(e)) continue;
        std::string sub;
        sub.reserve(folder.size() + e.name.size() + 1);
        sub.append(folder).append(e.name).push_back('/');
        PushFolder(stack.top, std::move(sub));
        from.push_back({keep ? listed : nullptr, e});
      }
      for (const DirEntry& e : listing.entries) {
        if (!IsTagFile(e, mask)) continue;
        file.assign(folder).append(e.name);
        const TailResult result = listed->folder->ReadTail(e, tag, kTagSize);
        const bool v2 = ReadStartTag(options, *listed->folder, e, tag, result, frames);
        if (!FinishFile(files, list, file, tag, result, v2 ? &frames : nullptr, options, out)) {
          return out;
        }
      }
    }
    chosen = false;
    if (stack.top != nullptr) folder = stack.top->Path;
  } while (stack.top != nullptr);
  return out;
}

// The same walk with its reads done on a pool. The caller's thread walks (the folder stack, the
// visited set, the order) and appends every record; the pool lists folders and reads the files'
// tails in tasks of up to kFilesPerTask files: a folder's first task lists it and reads its first
// files, later ones read the rest.
//
// To keep as many requests in flight as the pool has threads, whatever the tree's shape, folders
// are listed far ahead of the walk: a folder's sub-folders are known once its first task is taken
// back, and are given out before the walk gets there. What is given out next is always the task
// that the walk will need first of those known, by the folder's place in the walk's order (its
// key). Tasks in the pool are at most depth_, so that one found late but needed soon waits behind
// few others; tasks given out and not yet walked at most budget_, and folders held open past
// their first task at most kMaxHeldOpen, so that the memory and the descriptors stay bounded.
// The walk gives the task it waits for even beyond those. Nothing spins: the walk sleeps in the
// pool only when the task it needs has not run yet.
//
// A folder whose path is long is opened relative to the folder above it, which stays open
// (within a bound of its own) until its last sub-folder has been opened; one whose path is short,
// by its path (kOpenInFolderFrom).
//
// A folder listed ahead may turn out to be one the walk does not visit (reached a second time
// through a link): it is dropped with whatever was listed below it. Ahead of the walk, a
// folder reached a second time is not looked into, so that a link loop is not listed without end.
class ParallelWalk {
 public:
  ParallelWalk(FileSystem& files, std::string_view mask, const ScanOptions& options, int threads)
      : files_(files),
        mask_(mask),
        options_(options),
        depth_(8 * static_cast<size_t>(threads)),
        // On a three-level tree each album is found only once its artist's listing is back, and
        // the walk takes them in its own order: a budget of fewer than some thirty tasks a
        // thread leaves the pool short of work on a slow share.
        budget_(std::max<size_t>(32 * static_cast<size_t>(threads), 256)),
        pool_(files.Pools().Start(threads, depth_ + 2)) {}

  // Stops the pool before any folder or task it may be reading is freed, also when the walk ends
  // part way.
  ~ParallelWalk() { pool_->Stop(); }

  ScanResult Run(std::string_view path, TagList& list) {
    stack_.push_back(NewNode(std::string(path), {}, nullptr, {}));
    std::string file;  // reused for every file, so that a file's path costs no allocation
    while (!stack_.empty()) {
      if (Stopped(options_, out_)) return out_;
      Node* node = stack_.back();
      stack_.pop_back();
      Pump();
      while (!node->listed) Need(*node, 0);
      if (node->error != 0) {
        // The root alone has no rank in its key.
        const bool chosen = node->key.empty();
        FolderFailed(files_, node->path, node->error, chosen, out_);
        if (chosen) return out_;
      }
      if (!node->opened || !visited_.Insert(node->id)) {
        Drop(node);
        continue;
      }
      ahead_seen_.erase(node->id);  // visited_ says it from now on
      if (!node->expanded) Expand(*node);
      for (Node* child : node->children) stack_.push_back(child);
      GiveAhead();
      for (uint32_t k = 0; k < node->batches; ++k) {
        while (node->ready == nullptr) Need(*node, k);
        Batch* batch = node->ready;
        node->ready = batch->next_ready;
        assert(batch->index == k);
        for (size_t i = 0; i < batch->count; ++i) {
          const Batch::Read& r = batch->reads[i];
          file.assign(node->path).append(node->Entry(batch->first + i).name);
          if (!FinishFile(files_, list, file, r.tag, r.result, r.has_v2 ? &batch->v2[i] : nullptr,
                          options_, out_)) {
            return out_;
          }
        }
        Recycle(batch);
        Pump();
      }
      node->done = true;
      Release(node);
    }
    return out_;
  }

 private:
  static constexpr size_t kFilesPerTask = 32;
  // The sub-folders of a folder whose path is shorter are opened by their paths, which cost the
  // OS no more than that to resolve, and the folder is closed as soon as its files are read: held
  // open for its sub-folders, a folder near the top of a wide tree slows a pool of many threads.
  // From this length on, a chain as deep as it goes costs each folder the same.
  static constexpr size_t kOpenInFolderFrom = 256;
  // Folders held open for their sub-folders: with kMaxHeldOpen, the tasks in the pool (a folder
  // each) and a file open on each thread, within the 1024 descriptors a process is usually
  // allowed.
  static constexpr int kMaxHeldForSubs = 128;
  // In a key, a folder's tasks after the first come before its sub-folders.
  static constexpr uint32_t kChildRank = uint32_t{1} << 31;

  struct Node;

  // One task of the pool: batch 0 of a folder lists it and reads its first files, batch k > 0
  // reads `count` more from `first` on. The walk fills in the fields above `reads`.
  struct Batch final : Task {
    ParallelWalk* walk = nullptr;  // not owned
    Node* node = nullptr;          // not owned
    uint32_t index = 0;
    size_t first = 0;             // in the folder's files
    size_t count = 0;             // of batch 0: set by Run
    Batch* next_ready = nullptr;  // not owned: the folder's next batch taken back
    struct Read {
      unsigned char tag[kTagSize];
      TailResult result{TailStatus::kShort, 0};
      bool has_v2 = false;
    } reads[kFilesPerTask];
    // The ID3v2 tags, when the scan reads them: reads[i]'s is v2[i], when it has_v2.
    std::unique_ptr<Id3v2Frames[]> v2;
    // Folders the walk is done with, closed by the task: a close on the walk's thread, which
    // appends every record, would hold up the whole scan.
    std::vector<std::unique_ptr<Folder>> closing;

    void Run() override { walk->RunBatch(*this); }
  };

  // One folder met by the walk or ahead of it. Batch 0's Run writes `folder` to `has_subs`; the
  // walk reads them once it has taken that task back, the later batches read them meanwhile. The
  // rest is the walk's own.
  struct Node {
    std::string path;           // ends in "/"
    std::vector<uint32_t> key;  // its place in the walk's order: a rank per level below the root
    std::list<Node>::iterator self;
    // Not owned: the folder above, whose listing holds `entry`; kept until this one is opened.
    Node* parent = nullptr;
    DirEntry entry;
    Folder* via = nullptr;  // not owned: what batch 0 opens `entry` in; null: by the path
    // Open from batch 0 until its files are read and its sub-folders opened: closed by batch 0
    // when it reads them all and has no sub-folders, else by the walk.
    std::unique_ptr<Folder> folder;
    FolderListing listing;
    int error = 0;  // of the open or the listing
    bool opened = false;
    FolderId id;                  // when opened
    std::vector<uint32_t> files;  // the listing's tag files, by their place in it
    bool has_subs = false;        // the listing holds sub-folders to open in `folder`

    bool listed = false;          // batch 0 taken back
    bool holds_folder = false;    // `folder` open past batch 0
    bool held_for_files = false;  // for the batches after the first, counted in held_open_
    bool keep_for_subs = false;   // for the sub-folders to be opened in it, in held_for_subs_
    int unopened = 0;             // sub-folders made whose batch 0 has not been taken back
    bool let_go = false;          // of the parent: this one is opened, or will never be
    bool files_read = false;      // the last batch taken back
    bool expanded = false;        // its sub-folders made
    bool done = false;            // walked, or dropped
    uint32_t batches = 1;         // known once listed
    uint32_t next_batch = 0;      // the next one to give out
    int in_pool = 0;              // batches given out and not taken back
    int in_heap = 0;              // entries of heap_ naming it
    std::vector<Node*> children;  // not owned: the sub-folders, in listing order
    // Not owned: the batches taken back and not yet walked, in order, chained by next_ready.
    Batch* ready = nullptr;
    Batch* last_ready = nullptr;

    const DirEntry& Entry(size_t file) const { return listing.entries[files[file]]; }
  };

  // A task not yet given out: batch `batch` of `node`.
  struct Pending {
    Node* node;
    uint32_t batch;
  };
  // Whether `a` comes after `b` in the walk: the heap's order, so that its top comes first. A
  // batch k > 0 counts as one more level of the key, with the rank k.
  struct After {
    bool operator()(const Pending& a, const Pending& b) const {
      const std::vector<uint32_t>& ka = a.node->key;
      const std::vector<uint32_t>& kb = b.node->key;
      const size_t la = ka.size() + (a.batch > 0), lb = kb.size() + (b.batch > 0);
      for (size_t i = 0; i < la && i < lb; ++i) {
        const uint32_t x = i < ka.size() ? ka[i] : a.batch;
        const uint32_t y = i < kb.size() ? kb[i] : b.batch;
        if (x != y) return x > y;
      }
      return la > lb;
    }
  };

  // On a thread of the pool.
  void RunBatch(Batch& b) {
    Node& node = *b.node;
    if (b.index == 0) {
      node.error = node.via != nullptr ? node.via->OpenFolder(node.entry, node.folder)
                                       : files_.OpenFolder(node.path, node.folder);
      if (node.error == 0) {
        node.id = node.folder->id();
        node.error = node.folder->List(node.listing);
      }
      node.opened = node.error == 0;
      if (node.opened) {
        const std::vector<DirEntry>& entries = node.listing.entries;
        for (size_t i = 0; i < entries.size(); ++i) {
          if (IsTagFile(entries[i], mask_)) node.files.push_back(static_cast<uint32_t>(i));
          node.has_subs |= IsSubFolder(entries[i]) && node.path.size() >= kOpenInFolderFrom;
        }
      } else {
        node.folder.reset();
      }
      b.count = std::min(kFilesPerTask, node.files.size());
    }
    for (size_t i = 0; i < b.count; ++i) {
      Batch::Read& r = b.reads[i];
      const DirEntry& e = node.Entry(b.first + i);
      r.result = node.folder->ReadTail(e, r.tag, kTagSize);
      r.has_v2 =
          options_.read_id3v2 && ReadStartTag(options_, *node.folder, e, r.tag, r.result, b.v2[i]);
    }
    // A folder whose files batch 0 has all read is closed here rather than on the walk's thread,
    // which has every record to append: most folders are.
    if (b.index == 0 && b.count == node.files.size() && !node.has_subs) node.folder.reset();
    b.closing.clear();
  }

  Node* NewNode(std::string path, std::vector<uint32_t> key, Node* parent, const DirEntry& entry) {
    nodes_.emplace_back();
    Node* node = &nodes_.back();
    node->self = std::prev(nodes_.end());
    node->path = std::move(path);
    node->key = std::move(key);
    node->parent = parent;
    node->entry = entry;
    if (parent != nullptr) ++parent->unopened;
    Push({node, 0});
    return node;
  }

  void Push(const Pending& p) {
    ++p.node->in_heap;
    heap_.push(p);
  }

  // Frees the node once nothing names it any more.
  void Release(Node* node) {
    if (!node->done || node->in_pool > 0 || node->in_heap > 0 || node->unopened > 0) return;
    LetGoOfParent(*node);
    CloseFolder(*node);
    nodes_.erase(node->self);
  }

  // `node` is open, or will never be opened: the folder above need not stay open for it.
  void LetGoOfParent(Node& node) {
    if (node.parent == nullptr || node.let_go) return;
    node.let_go = true;
    Node& parent = *node.parent;
    --parent.unopened;
    MaybeClose(parent);
    Release(&parent);
  }

  // Closes the folder of `node` once nothing more is read or opened in it.
  void MaybeClose(Node& node) {
    if (!node.files_read || node.unopened > 0) return;
    if (node.keep_for_subs && !node.expanded && !node.done) return;
    CloseFolder(node);
  }

  void CloseFolder(Node& node) {
    if (!node.holds_folder) return;
    node.holds_folder = false;
    held_open_ -= node.held_for_files;
    held_for_subs_ -= node.keep_for_subs;
    node.held_for_files = node.keep_for_subs = false;
    closing_.push_back(std::move(node.folder));
  }

  // What batch 0 has shown: how many batches the folder takes, what its folder is held open for,
  // and its sub-folders.
  void Listed(Node& node) {
    const size_t more = node.files.size() > kFilesPerTask ? node.files.size() - kFilesPerTask : 0;
    node.batches = 1 + static_cast<uint32_t>((more + kFilesPerTask - 1) / kFilesPerTask);
    if (node.batches > 1) Push({&node, 1});
    node.holds_folder = node.folder != nullptr;
    if (node.holds_folder) {
      node.held_for_files = node.batches > 1;
      held_open_ += node.held_for_files;
      // Past the bound, the sub-folders are opened by their paths instead. The bound is apart
      // from that of the folders held for their files, which stops the walk from listing ahead:
      // the sub-folders it would then no longer open are what lets these go.
      node.keep_for_subs = node.has_subs && held_for_subs_ < kMaxHeldForSubs;
      held_for_subs_ += node.keep_for_subs;
    }
    if (node.opened && !visited_.Contains(node.id) && ahead_seen_.insert(node.id).second) {
      Expand(node);
    }
  }

  // Makes the sub-folders' nodes, each to be listed; the last listed is walked first.
  void Expand(Node& node) {
    node.expanded = true;
    const std::vector<DirEntry>& entries = node.listing.entries;
    size_t subs = 0;
    for (const DirEntry& e : entries) subs += IsSubFolder(e);
    for (const DirEntry& e : entries) {
      if (!IsSubFolder(e)) continue;
      std::string sub;
      sub.reserve(node.path.size() + e.name.size() + 1);
      sub.append(node.path).append(e.name).push_back('/');
      std::vector<uint32_t> key;
      key.reserve(node.key.size() + 1);
      key = node.key;
      key.push_back(kChildRank + static_cast<uint32_t>(--subs));
      node.children.push_back(NewNode(std::move(sub), std::move(key), &node, e));
    }
    MaybeClose(node);
  }

  void Give(Node& node, uint32_t k) {
    assert(k == node.next_batch && given_ < pool_->capacity());
    ++node.next_batch;
    Batch* b;
    if (free_.empty()) {
      batches_.push_back(std::make_unique<Batch>());
      b = batches_.back().get();
      if (options_.read_id3v2) b->v2 = std::make_unique<Id3v2Frames[]>(kFilesPerTask);
    } else {
      b = free_.back();
      free_.pop_back();
    }
    b->walk = this;
    b->node = &node;
    b->index = k;
    b->first = k == 0 ? 0 : kFilesPerTask * k;
    b->count = k == 0 ? 0 : std::min(kFilesPerTask, node.files.size() - b->first);
    if (k == 0) {
      const Node* parent = node.parent;
      node.via = parent != nullptr && parent->holds_folder && parent->keep_for_subs
                     ? parent->folder.get()
                     : nullptr;
    }
    if (k > 0 && k + 1 < node.batches) Push({&node, k + 1});
    b->closing.swap(closing_);
    ++node.in_pool;
    ++given_;
    ++out_tasks_;
    pool_->Submit(*b);
  }

  void Recycle(Batch* b) {
    --out_tasks_;
    free_.push_back(b);
  }

  void Taken(Task* task) {
    Batch* b = static_cast<Batch*>(task);
    Node* node = b->node;
    --given_;
    --node->in_pool;
    if (b->index == 0) LetGoOfParent(*node);
    if (node->done) {
      Recycle(b);
      Release(node);
      return;
    }
    if (b->index == 0) {
      node->listed = true;
      Listed(*node);
    }
    // The folder's last batch is back, so no task of it is in the pool: its files are all read.
    if (b->index + 1 == node->batches) {
      node->files_read = true;
      MaybeClose(*node);
    }
    b->next_ready = nullptr;
    (node->ready == nullptr ? node->ready : node->last_ready->next_ready) = b;
    node->last_ready = b;
  }

  // Gives out, first needed first, what the pool and the budget leave room for. Unless the walk
  // waits (`now`), only once a quarter of the pool is free, so that the pool wakes once per
  // batch of tasks rather than for each.
  void GiveAhead(bool now = false) {
    if (!now && given_ + depth_ / 4 > depth_) return;
    while (given_ < depth_ && out_tasks_ < budget_ && !heap_.empty()) {
      const Pending p = heap_.top();
      if (p.node->done || p.batch < p.node->next_batch) {
        heap_.pop();
        --p.node->in_heap;
        Release(p.node);
        continue;
      }
      if (p.batch == 0 && held_open_ >= kMaxHeldOpen) return;
      heap_.pop();
      --p.node->in_heap;
      Give(*p.node, p.batch);
    }
  }

  // Takes back what the pool has done, and gives out more.
  void Pump() {
    while (given_ > 0) {
      Task* task = pool_->TakeNextIfDone();
      if (task == nullptr) break;
      Taken(task);
    }
    GiveAhead();
  }

  // One step towards batch `k` of `node`, which the walk waits for: given out if it was not, then
  // the pool's next task taken back.
  void Need(Node& node, uint32_t k) {
    GiveAhead(true);
    if (k >= node.next_batch) {
      if (given_ == pool_->capacity()) Taken(pool_->TakeNext());
      Give(node, k);
    }
    Taken(pool_->TakeNext());
  }

  // The walk does not visit `node`: it and whatever was made below it go.
  void Drop(Node* node) {
    std::vector<Node*> drop{node};
    while (!drop.empty()) {
      Node* n = drop.back();
      drop.pop_back();
      n->done = true;
      for (Batch* b = n->ready; b != nullptr;) {
        Batch* next = b->next_ready;
        Recycle(b);
        b = next;
      }
      n->ready = nullptr;
      drop.insert(drop.end(), n->children.begin(), n->children.end());
      Release(n);
    }
  }

  FileSystem& files_;
  const std::string_view mask_;
  const ScanOptions& options_;
  const size_t depth_;
  const size_t budget_;

  // The walk's own state, touched only by the caller's thread.
  std::list<Node> nodes_;     // every node still named by the walk, the heap or a task
  std::vector<Node*> stack_;  // not owned: the next folder to visit at the back
  std::priority_queue<Pending, std::vector<Pending>, After> heap_;  // not yet given out
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<Batch*> free_;  // not owned: batches not in use
  size_t given_ = 0;          // batches in the pool
  size_t out_tasks_ = 0;      // batches given out and not yet walked
  int held_open_ = 0;         // nodes that hold their folder open for their later batches
  int held_for_subs_ = 0;     // nodes that hold their folder open for their sub-folders
  FolderIdSet visited_;
  VisitedSet ahead_seen_;  // folders looked into ahead of the walk and not yet visited
  std::vector<std::unique_ptr<Folder>> closing_;  // for the next task given out to close
  ScanResult out_;
  std::unique_ptr<TaskPool> pool_;  // started last, stopped first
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
  // The usual mask, a "*" and an ending without wildcards ("*.mp3"), matches a name that ends so,
  // which the greedy match below would find too, at a byte compare for each byte of the name.
  if (mask.size() > 1 && mask.front() == '*' &&
      mask.find_first_of("*?", 1) == std::string_view::npos) {
    const size_t ending = mask.size() - 1;
    if (name.size() < ending) return false;
    const char* tail = name.data() + (name.size() - ending);
    for (size_t i = 0; i < ending; ++i) {
      if (!SameLetter(mask[i + 1], tail[i])) return false;
    }
    return true;
  }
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
  if (result.failures() == 0) return {};
  const int64_t folders = result.failed_folders - result.first_is_folder;
  const int64_t others = result.failures() - 1;
  if (others == 0) return result.first_failure;
  const bool one = others == 1;
  const char* what = folders == 0        ? (one ? " more file" : " more files")
                     : folders == others ? (one ? " more folder" : " more folders")
                                         : " more files or folders";
  return result.first_failure + ". " + std::to_string(others) + what +
         " could not be opened or read.";
}

ScanResult ScanFolder(FileSystem& files, std::string_view path, std::string_view mask, TagList list,
                      const ScanOptions& options) {
  assert(!options.read_id3v2 || options.id3v2 != nullptr);
  const int threads = ThreadsFor(files, std::string(path), options.threads);
  if (threads > 1) {
    ParallelWalk walk(files, mask, options, threads);
    return walk.Run(path, list);
  }
  return PlainWalk(files, path, mask, list, options);
}

}  // namespace ct
