// A playlist that the tool writes, loaded into a real player: Debian's mpv, driven through its
// JSON IPC socket without sound or picture. Skipped where mpv is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/id3v2_writer.h"
#include "scan/temp_tree.h"

extern char** environ;

namespace {

// The first executable `name` on PATH; empty when there is none.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// A silent MPEG-1 Layer III stream of `frames` frames (32 kbit/s, 44.1 kHz, mono): each frame's
// header, then side information and main data all zero, which decode to silence.
std::string SilentFrames(int frames) {
  std::string frame(104, '\0');
  frame.replace(0, 4, "\xFF\xFB\x10\xC0");
  std::string out;
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

// `text` as a JSON string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value of `"key":` in the JSON object `line` as its text: a string decoded, anything else
// (a number, null) as it stands; nothing when the key is missing. Enough for mpv's replies and
// events, whose keys are not repeated in their values.
std::optional<std::string> Field(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  size_t at = line.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  if (at >= line.size() || line[at] != '"') {
    const size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string out;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      out += line[at];
      continue;
    }
    const char e = line[++at];
    if (e != 'u') {
      out += e == 'n'   ? '\n'
             : e == 't' ? '\t'
             : e == 'r' ? '\r'
             : e == 'b' ? '\b'
             : e == 'f' ? '\f'
                        : e;
      continue;
    }
    uint32_t code = std::stoul(line.substr(at + 1, 4), nullptr, 16);
    at += 4;
    if (code >= 0xD800 && code < 0xDC00 && line.compare(at + 1, 2, "\\u") == 0) {
      code = 0x10000 + ((code - 0xD800) << 10) +
             (std::stoul(line.substr(at + 3, 4), nullptr, 16) - 0xDC00);
      at += 6;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// mpv idle, without sound, picture, configuration or terminal, paused so that a file stays
// loaded until the next command; its IPC socket connected. Every wait is bounded generously
// (a minute for mpv to answer at all): it stands for a hung player, not for a speed.
class Mpv {
 public:
  Mpv(const std::string& mpv, const std::string& socket) {
    const std::vector<std::string> args = {
        mpv,         "--idle",    "--pause",   "--no-config",       "--no-terminal",
        "--ao=null", "--vo=null", "--ytdl=no", "--load-scripts=no", "--input-ipc-server=" + socket};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, mpv.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // The socket appears once mpv has started; until then a connect finds nothing.
    for (const auto until = Deadline(); std::chrono::steady_clock::now() < until;) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
      close(fd_);
      fd_ = -1;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Mpv() {
    if (fd_ >= 0) {
      Send("[\"quit\"]");
      close(fd_);
    }
    if (pid_ > 0) {
      // A player that has not quit on its own after a while is ended, by its own id: the test
      // has seen all it needs.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool connected() const { return fd_ >= 0; }

  // Runs the command (a JSON array) and gives mpv's reply to it; the events before it are kept.
  std::string Request(const std::string& command) {
    const std::string id = std::to_string(++request_);
    Send(command, id);
    for (;;) {
      std::string line = ReadLine();
      if (line.empty()) return {};
      if (Field(line, "request_id") == id) return line;
      events_.push_back(std::move(line));
    }
  }
  std::optional<std::string> Property(const std::string& name) {
    const std::string reply = Request("[\"get_property\"," + Quoted(name) + "]");
    if (Field(reply, "error") != "success") return std::nullopt;
    return Field(reply, "data");
  }
  // The next event named `name` or `other`, skipping the others; empty when mpv says nothing
  // more.
  std::string NextEvent(const std::string& name, const std::string& other) {
    for (;;) {
      std::string line;
      if (!events_.empty()) {
        line = std::move(events_.front());
        events_.pop_front();
      } else {
        line = ReadLine();
        if (line.empty()) return {};
      }
      const std::optional<std::string> event = Field(line, "event");
      if (event == name || event == other) return line;
    }
  }

 private:
  static std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::minutes(1);
  }
  void Send(const std::string& command, const std::string& id = "0") {
    const std::string line = "{\"command\":" + command + ",\"request_id\":" + id + "}\n";
    for (size_t put = 0; put < line.size();) {
      const ssize_t n = send(fd_, line.data() + put, line.size() - put, MSG_NOSIGNAL);
      if (n <= 0) return;
      put += static_cast<size_t>(n);
    }
  }
  // The next line from mpv; empty when it closed the socket or stayed silent past the bound.
  std::string ReadLine() {
    const auto until = Deadline();
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int request_ = 0;
  std::string buffer_;
  std::deque<std::string> events_;
};

// Names that a player reading URI references would misread (a fragment at "#", a query at "?",
// an escape at "%", a name that is not UTF-8 taken for Latin-1) beside names it reads as they
// stand, in a folder given to the tool as a relative path. mpv finds every entry, the file it
// opens is the one named (told apart by their sizes), and each entry carries its EXTINF title.
TEST(PlayerCliTest, MpvLoadsThePlaylistWholeAndOpensEveryEntry) {
  const std::string mpv = OnPath("mpv");
  if (mpv.empty()) GTEST_SKIP() << "mpv is not installed";
  const char* const kNames[] = {
      "Кино - Группа крови.mp3",
      "a b #1.mp3",
      "#hash first.mp3",
      "50%20off.mp3",
      "%41.mp3",
      "why?.mp3",
      "r&b [live].mp3",
      "-leading dash.mp3",
      "http:x.mp3",
      "ёлка ?#% &[].mp3",
      "\xCA\xE8\xED\xEE.mp3",  // Windows-1251, not UTF-8
  };
  fakes::TempTree tree;
  struct Entry {
    std::string path, title;
    uintmax_t size;
  };
  std::vector<Entry> files;
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    const std::string title = "Song " + std::to_string(i);
    const std::string rel = std::string("music/") + kNames[i];
    tree.File(rel, SilentFrames(20 + i) + fakes::Id3v1(title, "Band"));
    files.push_back(
        {tree.Path(rel), "Band - " + title, std::filesystem::file_size(tree.Path(rel))});
  }
  // The playlist lies in a folder of its own: a path left relative would be read from there.
  tree.Folder("lists");
  const std::string command = "cd '" + tree.root() + "' && LC_ALL=C.UTF-8 '" + MP3SHELF_CLI +
                              "' playlist --scan music lists/PA.m3u";
  ASSERT_EQ(0, std::system(command.c_str()));

  Mpv player(mpv, tree.Path("mpv.sock"));
  ASSERT_TRUE(player.connected()) << "mpv did not start";
  EXPECT_EQ("success", Field(player.Request("[\"loadlist\"," + Quoted(tree.Path("lists/PA.m3u")) +
                                            ",\"replace\"]"),
                             "error"));
  // The first entry starts loading at once; its load is awaited, so that no event of it is taken
  // for a later entry's.
  EXPECT_FALSE(player.NextEvent("file-loaded", "end-file").empty());
  ASSERT_EQ(std::to_string(files.size()), player.Property("playlist-count"));
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string entry = "playlist/" + std::to_string(i) + "/";
    const std::optional<std::string> name = player.Property(entry + "filename");
    ASSERT_TRUE(name) << i;
    SCOPED_TRACE(*name);
    const auto file =
        std::find_if(files.begin(), files.end(), [&](const Entry& e) { return e.path == *name; });
    ASSERT_NE(files.end(), file) << "no such file";
    EXPECT_EQ(file->title, player.Property(entry + "title"));

    const std::optional<std::string> id = player.Property(entry + "id");
    ASSERT_TRUE(id);
    player.Request("[\"playlist-play-index\"," + std::to_string(i) + "]");
    std::string started;
    do {
      started = player.NextEvent("start-file", "start-file");
    } while (!started.empty() && Field(started, "playlist_entry_id") != id);
    ASSERT_FALSE(started.empty()) << "not started";
    const std::string loaded = player.NextEvent("file-loaded", "end-file");
    ASSERT_EQ("file-loaded", Field(loaded, "event")) << loaded;
    EXPECT_EQ(std::to_string(file->size), player.Property("file-size"));
    EXPECT_EQ(file->path, player.Property("path"));
  }
}

}  // namespace
