// A slow share for the scan benchmark: a read-only FUSE passthrough of a folder that answers
// every open, read, folder open and folder listing only after a set delay, as a file server
// across a network would. Lookups and attributes are answered at once (a network client caches
// them).
//
//   fuse_delay SOURCE MOUNTPOINT [--delay-us=1000] [FUSE options, e.g. -f -o max_threads=256]
//
// Unmount with `fusermount3 -u MOUNTPOINT` (or `umount MOUNTPOINT` as root).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string source;
long delay_us = 1000;

std::string Real(const char* path) { return source + path; }

void Delay() { std::this_thread::sleep_for(std::chrono::microseconds(delay_us)); }

void* Init(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->use_ino = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  const int r = fi != nullptr ? fstat(static_cast<int>(fi->fh), st) : lstat(Real(path).c_str(), st);
  return r == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buf, size_t size) {
  const ssize_t n = readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, struct fuse_file_info* fi) {
  Delay();
  DIR* d = opendir(Real(path).c_str());
  if (d == nullptr) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}

int ReadDir(const char*, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info* fi,
            enum fuse_readdir_flags) {
  Delay();
  DIR* d = reinterpret_cast<DIR*>(fi->fh);
  rewinddir(d);
  while (struct dirent* e = readdir(d)) {
    struct stat st = {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (filler(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int ReleaseDir(const char*, struct fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  Delay();
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = open(Real(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  Delay();
  const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, struct fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int StatFs(const char* path, struct statvfs* st) {
  return statvfs(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
  // SOURCE is taken out; everything else after it goes to FUSE.
  std::string delay_arg = "--delay-us=";
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], delay_arg.c_str(), delay_arg.size()) == 0) {
      delay_us = std::atol(argv[i] + delay_arg.size());
    } else if (source.empty() && argv[i][0] != '-') {
      char* real = realpath(argv[i], nullptr);
      if (real == nullptr) {
        std::perror(argv[i]);
        return 1;
      }
      source = real;
      std::free(real);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  if (source.empty()) {
    std::fprintf(stderr, "usage: fuse_delay SOURCE MOUNTPOINT [--delay-us=N] [FUSE options]\n");
    return 2;
  }
  struct fuse_operations ops = {};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.statfs = StatFs;
  return fuse_main(argc, argv, &ops, nullptr);
}
