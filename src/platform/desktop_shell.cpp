#include "platform/desktop_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CT/error.h"
#include "platform/posix_file_system.h"

extern char** environ;

namespace platform {

namespace {

// How the known players queue a file instead of playing it at once.
struct Player {
  std::string_view key;      // the player as its desktop id's last part and program name say
  std::string_view program;  // the name it is usually installed under
  std::vector<std::string_view> options;
};

const std::vector<Player>& Players() {
  static const std::vector<Player> players = {
      {"vlc", "vlc", {"--one-instance", "--playlist-enqueue"}},
      {"audacious", "audacious", {"-e"}},
      {"deadbeef", "deadbeef", {"--queue"}},
      {"qmmp", "qmmp", {"-e"}},
      {"clementine", "clementine", {"-a"}},
      {"strawberry", "strawberry", {"-a"}},
      {"smplayer", "smplayer", {"-add-to-playlist"}},
  };
  return players;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The program of an Exec= value: its first word, double quotes and backslash escapes removed.
std::string ExecProgram(std::string_view exec) {
  size_t i = exec.find_first_not_of(" \t");
  std::string program;
  if (i == std::string_view::npos) return program;
  if (exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    return program;
  }
  for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) program += exec[i];
  return program;
}

const Player* FindPlayer(std::string_view key) {
  for (const Player& p : Players()) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// A file name that begins with "-" would be read as an option: "./" keeps it a file.
std::string FileArgument(std::string_view file) {
  if (!file.empty() && file.front() == '-') return "./" + std::string(file);
  return std::string(file);
}

std::string EnvOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that running `name` would start, searched along $PATH as execvp searches it; empty
// when there is none. The search happens here, before any fork, so the child needs no lookup.
std::string FindExecutable(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  for (const std::string& dir : Split(EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"), ':')) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// At most `limit` bytes of the regular file at `path`; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return text;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    while (text.size() < limit) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    if (text.size() > limit) text.resize(limit);
  }
  ::close(fd);
  return text;
}

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

void WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int64_t NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs `program` with `args` (stdin and stderr on /dev/null) and returns the first `limit` bytes
// it writes to stdout. A program that has not finished after `timeout_ms` is killed, so a stuck
// helper cannot hang the window for long.
std::string ReadCommandOutput(const std::string& program, std::vector<std::string> args,
                              size_t limit, int timeout_ms) {
  std::string out;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = ArgvOf(args);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return out;
  }
  const int64_t deadline = NowMs() + timeout_ms;
  bool finished = false;
  while (out.size() < limit) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = n == 0;
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!finished) ::kill(pid, SIGKILL);
  WaitFor(pid);
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Starts `program` with `args` in `folder`, detached: an intermediate child starts a session of
// its own, forks the program and ends at once, and is reaped here, so the program is adopted by
// init and never stays a zombie of ours. Between fork and exec only async-signal-safe calls are
// made: everything else was prepared before the fork. Returns 0 once the program runs, else the
// errno of the fork or exec that failed: a pipe closed on exec carries it back.
int SpawnDetached(const std::string& program, std::vector<std::string> args,
                  const std::string& folder) {
  std::vector<char*> argv = ArgvOf(args);
  const char* path = program.c_str();
  const char* dir = folder.empty() ? nullptr : folder.c_str();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      const int error = grandchild < 0 ? errno : 0;
      if (error != 0 && ::write(report[1], &error, sizeof error) < 0) {
      }
      ::_exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // A folder that does not exist leaves the program in ours, as a shell hand-off would.
    if (dir != nullptr && ::chdir(dir) != 0) {
    }
    ::execve(path, argv.data(), environ);
    const int error = errno;
    if (::write(report[1], &error, sizeof error) < 0) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  WaitFor(child);
  // End of file once the program runs (the exec closed the pipe) or every child has ended.
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

bool IsDesktopId(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The desktop id of the player registered for M3U playlists, or empty.
std::string DefaultPlaylistPlayer() {
  const std::string xdg_mime = FindExecutable("xdg-mime");
  if (xdg_mime.empty()) return {};
  std::string out =
      ReadCommandOutput(xdg_mime, {"xdg-mime", "query", "default", "audio/x-mpegurl"}, 4096, 5000);
  out = out.substr(0, out.find('\n'));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) {
    out.pop_back();
  }
  out.erase(0, out.find_first_not_of(" \t"));
  return IsDesktopId(out) ? out : std::string();
}

// The Exec= value of the installed desktop entry `id`, looked for where desktop entries live:
// the user's data folder first, then the system's.
std::string InstalledDesktopExec(const std::string& id) {
  std::vector<std::string> dirs = {EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share")};
  for (std::string& d : Split(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) {
    if (!d.empty()) dirs.push_back(std::move(d));
  }
  for (const std::string& d : dirs) {
    const std::string text = ReadSmallFile(d + "/applications/" + id, 256 * 1024);
    if (!text.empty()) return DesktopEntryExec(text);
  }
  return {};
}

}  // namespace

std::string HomeFolder() {
  std::string home = EnvOr("HOME", "");
  if (home.empty()) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::vector<std::string> OpenArguments(std::string_view file) {
  return {"xdg-open", FileArgument(file)};
}

std::vector<std::string> EnqueueArguments(std::string_view desktop_id, std::string_view exec,
                                          std::string_view file) {
  std::string_view id = desktop_id;
  constexpr std::string_view kSuffix = ".desktop";
  if (id.size() > kSuffix.size() && id.substr(id.size() - kSuffix.size()) == kSuffix) {
    id.remove_suffix(kSuffix.size());
  }
  const size_t dot = id.rfind('.');
  const std::string program = ExecProgram(exec);
  const Player* player = FindPlayer(Lower(dot == std::string_view::npos ? id : id.substr(dot + 1)));
  if (player == nullptr) player = FindPlayer(Lower(BaseName(program)));
  if (player == nullptr) return {};
  std::vector<std::string> args;
  args.emplace_back(BaseName(program) == player->program ? program : std::string(player->program));
  for (std::string_view option : player->options) args.emplace_back(option);
  args.push_back(FileArgument(file));
  return args;
}

std::string DesktopEntryExec(std::string_view text) {
  bool in_entry = false;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || line.substr(0, 4) != "Exec") continue;
    const size_t equals = line.find_first_not_of(" \t", 4);
    if (equals == std::string_view::npos || line[equals] != '=') continue;
    const size_t value = line.find_first_not_of(" \t", equals + 1);
    return value == std::string_view::npos ? std::string() : std::string(line.substr(value));
  }
  return {};
}

}  // namespace platform

namespace ct {

void DesktopShell::Execute(std::string_view verb, std::string_view file, std::string_view folder,
                           int32_t) {
  const std::string dir(folder);
  if (verb == "Enqueue") {
    const std::string id = platform::DefaultPlaylistPlayer();
    if (!id.empty()) {
      std::vector<std::string> args =
          platform::EnqueueArguments(id, platform::InstalledDesktopExec(id), file);
      const std::string program = args.empty() ? std::string() : platform::FindExecutable(args[0]);
      if (!program.empty() && platform::SpawnDetached(program, std::move(args), dir) == 0) return;
    }
  } else if (verb != "open") {
    return;
  }
  // Without an opener a press would do nothing at all: the user is told why.
  const std::string program = platform::FindExecutable("xdg-open");
  const int error = program.empty()
                        ? ENOENT
                        : platform::SpawnDetached(program, platform::OpenArguments(file), dir);
  if (error != 0) {
    throw Error("Cannot start \"" + (program.empty() ? std::string("xdg-open") : program) + "\". " +
                platform::ErrorText(error));
  }
}

}  // namespace ct
