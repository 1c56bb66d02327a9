#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "scan/temp_tree.h"

namespace fakes {

// What a scan must give for one file of a StrangeTree: its tag's title, or no tag.
struct StrangeFile {
  bool has_tag;
  std::string title;  // empty without a tag
  bool operator==(const StrangeFile&) const = default;
};

inline void PrintTo(const StrangeFile& f, std::ostream* os) {
  *os << (f.has_tag ? "tag \"" + f.title + "\"" : std::string("no tag"));
}

// A walk down from a folder of a TempTree by descriptors, making the folders on the way, so that
// no path is ever longer than the OS takes. At most two descriptors are open at a time.
class ChainMaker {
 public:
  ChainMaker(const TempTree& tree, const std::string& under)
      : at_(open(tree.Path(under).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        rel_(under + "/"),
        length_(tree.root().size() + 1 + rel_.size()) {
    if (at_ < 0) throw std::runtime_error("cannot open " + under);
  }
  ~ChainMaker() { close(at_); }
  ChainMaker(const ChainMaker&) = delete;
  ChainMaker& operator=(const ChainMaker&) = delete;

  // Makes the folder `name` here, if it is not there yet, and goes into it.
  void Down(const std::string& name) {
    if (mkdirat(at_, name.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error("mkdirat: " + std::string(std::strerror(errno)));
    }
    const int next = openat(at_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) throw std::runtime_error("openat: " + std::string(std::strerror(errno)));
    close(at_);
    at_ = next;
    rel_ += name + "/";
    length_ += name.size() + 1;
  }
  // A file holding `bytes` named `file` here; its path relative to the root.
  std::string Write(const std::string& file, std::string_view bytes) const {
    const int fd = openat(at_, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    if (!written) throw std::runtime_error("cannot write " + file);
    return rel_ + file;
  }
  // The length of the full path here as a scan holds it, ending in "/".
  size_t length() const { return length_; }

 private:
  int at_;
  std::string rel_;
  size_t length_;
};

// Folders `levels` deep below the folder `under` (relative to the tree's root), each named
// `name`, made from descriptors; a file holding `bytes` named `file` at the bottom. Returns the
// bottom file's path relative to the root.
inline std::string MakeChain(const TempTree& tree, const std::string& under,
                             const std::string& name, int levels, const std::string& file,
                             std::string_view bytes) {
  ChainMaker chain(tree, under);
  for (int i = 0; i < levels; ++i) chain.Down(name);
  return chain.Write(file, bytes);
}

// Lets go, after a long while, a reader waiting in the open of the FIFO at `path` for a writer
// that would otherwise never come, so that a test of a reader that must not wait fails instead
// of hanging. A reader that does not wait holds the FIFO open only for the moment of an fstat;
// a writer's open that comes this late, and that is taken only while a reader holds the FIFO,
// does not meet it.
class FifoRescue {
 public:
  explicit FifoRescue(std::string path) : thread_([this, p = std::move(path)] { Run(p); }) {}
  ~FifoRescue() { Finish(); }
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

  // Called once the reads are over: whether a reader had to be let go.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  void Run(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto finished = [this] { return finished_; };
    if (wake_.wait_for(lock, std::chrono::seconds(10), finished)) return;
    do {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        rescued_ = true;
      }
    } while (!wake_.wait_for(lock, std::chrono::milliseconds(10), finished));
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;  // guarded by mutex_
  bool rescued_ = false;   // guarded by mutex_ until the thread ends
  std::thread thread_;     // started last
};

// A tree of what a user's disk or another program can hold, each piece named after its oddity,
// with what a scan must give for each file, by path relative to the root:
// - names with a newline, a tab, a backslash, ESC, DEL, bytes that are no UTF-8, a leading "-";
// - a file name of NAME_MAX bytes, and a folder of that name;
// - a file 20 folders of 250 bytes down, and one 2000 folders down, both deeper than PATH_MAX;
// - folders whose paths take every length from PATH_MAX - 10 to PATH_MAX + 5, and every length
//   around twice PATH_MAX, a file in each (see EdgeChain);
// - a FIFO, a socket and a link to /dev/zero named *.mp3 (a device node too, when `device` is
//   set and this process may make one: see made_device());
// - a folder link to /proc, which a scan must not enter.
class StrangeTree {
 public:
  explicit StrangeTree(TempTree& tree, bool device = false) : tree_(tree) {
    Tagged("new\nline.mp3", "newline");
    Tagged("tab\there.mp3", "tab");
    Tagged("back\\slash.mp3", "backslash");
    Tagged("esc\x1b[31m.mp3", "esc \x1b[2J");
    Tagged("del\x7f\x01.mp3", "del\x7f");
    Tagged("bad \xFF\xFE utf8.mp3", "not utf8");
    Tagged("-leading dash.mp3", "dash");
    Tagged(std::string(NAME_MAX - 4, 'n') + ".mp3", "name max");
    Tagged(std::string(NAME_MAX, 'F') + "/in long folder.mp3", "in long folder");
    tree_.Folder("Deep");
    Expect(MakeChain(tree_, "Deep", std::string(250, 'd'), 20, "deep.mp3", Mp3Bytes("deep")), true,
           "deep");
    tree_.Folder("Levels");
    Expect(MakeChain(tree_, "Levels", "ll", 2000, "bottom.mp3", Mp3Bytes("bottom")), true,
           "bottom");
    // A path of PATH_MAX bytes or more is opened a piece at a time, each piece shorter than
    // PATH_MAX and ending at a "/"; about twice as deep, the second piece meets the bound again.
    // One-byte names put a "/" at every second byte: four chains, odd and even lengths near
    // each bound, put one at every byte there.
    for (int first = 0; first < 2; ++first) {
      for (int second = 0; second < 2; ++second) {
        const std::string name = "Edge" + std::to_string(first) + std::to_string(second);
        tree_.Folder(name);
        EdgeChain(name,
                  {{PATH_MAX - 10 + first, PATH_MAX + 5 + first},
                   {2 * PATH_MAX - 12 + second, 2 * PATH_MAX + 5 + second}},
                  "e" + name.substr(4));
      }
    }

    if (mkfifo(tree_.Path("fifo.mp3").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    Expect("fifo.mp3", false, "");
    MakeSocket("socket.mp3");
    Expect("socket.mp3", false, "");
    tree_.Link("zero.mp3", "/dev/zero");
    Expect("zero.mp3", false, "");
    if (device && mknod(tree_.Path("device.mp3").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
      made_device_ = true;
      Expect("device.mp3", false, "");
    }
    tree_.Link("proc", "/proc");
  }

  // Every file a scan must give a record for, by path relative to the root.
  const std::map<std::string, StrangeFile>& files() const { return files_; }
  bool made_device() const { return made_device_; }

  // 200 bytes of audio and a tag with `title`.
  static std::string Mp3Bytes(std::string_view title) {
    return std::string(200, '\xFF') + Id3v1(title, "Artist");
  }

 private:
  // A chain of folders below the folder `under` whose paths, as a scan holds them (ending in
  // "/"), take every second length from the first to the second of each pair in `runs`: names of
  // up to 200 bytes lead to a run, one-byte names go on through it. Each folder of a run holds
  // "t.mp3", tagged "<tag> <its folder's length>".
  void EdgeChain(const std::string& under, std::initializer_list<std::pair<size_t, size_t>> runs,
                 const std::string& tag) {
    ChainMaker chain(tree_, under);
    for (const auto& [from, to] : runs) {
      if (from < chain.length() + 2) throw std::runtime_error("the temporary folder is too deep");
      while (from - chain.length() > 256) chain.Down(std::string(200, 'p'));
      chain.Down(std::string(from - chain.length() - 1, 'p'));
      for (;;) {
        const std::string title = tag + " " + std::to_string(chain.length());
        Expect(chain.Write("t.mp3", Mp3Bytes(title)), true, title);
        if (chain.length() + 2 > to) break;
        chain.Down("e");
      }
    }
  }

  void Tagged(const std::string& rel, const std::string& title) {
    tree_.File(rel, Mp3Bytes(title));
    Expect(rel, true, title);
  }
  void Expect(const std::string& rel, bool has_tag, const std::string& title) {
    files_[rel] = StrangeFile{has_tag, title};
  }
  void MakeSocket(const std::string& rel) {
    const std::string path = tree_.Path(rel);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    if (!bound) throw std::runtime_error("cannot bind " + path);
  }

  TempTree& tree_;
  std::map<std::string, StrangeFile> files_;
  bool made_device_ = false;
};

}  // namespace fakes
