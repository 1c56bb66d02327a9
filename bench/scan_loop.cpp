// The minimal loop as a whole process, to set beside `mp3shelf-cli list --scan FOLDER` run the
// same way (bench/scan_processes.sh):
//
//   scan_loop FOLDER [THREADS]
//
// walks FOLDER once on THREADS threads (1 unless given: the walk's order on the main thread) and
// prints the number of MP3 files whose tail it read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "minimal_loop.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: scan_loop FOLDER [THREADS]\n");
    return 2;
  }
  std::string root = argv[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  if (threads < 1) {
    std::fprintf(stderr, "scan_loop: THREADS must be a whole number from 1 up\n");
    return 2;
  }
  const long files = threads == 1 ? bench::MinimalLoop(root) : bench::ThreadedLoop(root, threads);
  std::printf("%ld\n", files);
  return 0;
}
