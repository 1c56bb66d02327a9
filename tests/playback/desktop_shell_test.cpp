/*
 * Checks how a playlist file is handed to a desktop player: first the pure functions that build an
 * argument list or read an Exec line, then the shell object that starts real processes. The
 * process tests put small shell scripts in a temporary folder that is the whole PATH, so the
 * scripts stand in for xdg-open, xdg-mime and the players. A script records its working folder and
 * arguments in a file, and the test polls for that file because the started program is detached
 * and may finish after Execute returns. Failures to start are expected back as ct::Error with the
 * exact message.
 */
#include "platform/desktop_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "CT/error.h"
#include "playback/playback_fixture.h"

namespace {

using playback_test::ReadBytes;
using playback_test::ScopedEnv;
using playback_test::TempDir;
using Args = std::vector<std::string>;

TEST(EnqueueArgumentsTest, EachPlayerGetsItsOwnOption) {
  // An empty want means that no enqueue option is known for the player, which makes Execute fall
  // back to opening the file. The quoted Exec line shows that quotes group a path with a space
  // into one argument and are then dropped, while field codes such as %F never reach the result.
  const struct {
    const char* id;
    const char* exec;
    Args want;
  } kCases[] = {
      {"vlc.desktop",
       "/usr/bin/vlc --started-from-file %U",
       {"/usr/bin/vlc", "--one-instance", "--playlist-enqueue", "/h/PA.m3u"}},
      {"org.videolan.VLC.desktop",
       "",
       {"vlc", "--one-instance", "--playlist-enqueue", "/h/PA.m3u"}},
      // A launcher in front of the player: the player's own name, found along PATH.
      {"org.videolan.VLC.desktop",
       "/usr/bin/flatpak run org.videolan.VLC @@u %U @@",
       {"vlc", "--one-instance", "--playlist-enqueue", "/h/PA.m3u"}},
      {"audacious.desktop", "audacious %U", {"audacious", "-e", "/h/PA.m3u"}},
      {"deadbeef.desktop",
       "\"/opt/dead beef/deadbeef\" %F",
       {"/opt/dead beef/deadbeef", "--queue", "/h/PA.m3u"}},
      {"qmmp.desktop", "qmmp %F", {"qmmp", "-e", "/h/PA.m3u"}},
      {"org.clementine_player.Clementine.desktop",
       "clementine %U",
       {"clementine", "-a", "/h/PA.m3u"}},
      {"org.strawberrymusicplayer.strawberry.desktop",
       "strawberry %U",
       {"strawberry", "-a", "/h/PA.m3u"}},
      // An id that names no player: the program of its Exec= line does.
      {"smplayer_enqueue.desktop",
       "smplayer -add-to-playlist %U",
       {"smplayer", "-add-to-playlist", "/h/PA.m3u"}},
      {"totem.desktop", "totem %U", {}},
      {"", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.id) + " | " + c.exec);
    EXPECT_EQ(c.want, platform::EnqueueArguments(c.id, c.exec, "/h/PA.m3u"));
  }
  // A file name cannot pass for an option.
  EXPECT_EQ((Args{"audacious", "-e", "./-rf.m3u"}),
            platform::EnqueueArguments("audacious.desktop", "", "-rf.m3u"));
  EXPECT_EQ((Args{"xdg-open", "./--help"}), platform::OpenArguments("--help"));
}

// The key must match exactly and stand inside the [Desktop Entry] group: Exec[de], Executable and
// TryExec don't count, nor does an Exec line before any group or in another one. Where nothing
// matches, the result is an empty string.
TEST(DesktopEntryExecTest, TakesExecOfTheDesktopEntryGroup) {
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } kCases[] = {
      {"plain", "[Desktop Entry]\nName=VLC\nExec=vlc %U\n", "vlc %U"},
      {"CR LF and blanks round =", "[Desktop Entry]\r\nTryExec=x\r\nExec = /usr/bin/vlc %U\r\n",
       "/usr/bin/vlc %U"},
      {"another group's Exec", "[Desktop Action new]\nExec=vlc --new\n[Desktop Entry]\nExec=vlc\n",
       "vlc"},
      {"localized and longer keys", "[Desktop Entry]\nExec[de]=x\nExecutable=y\n", ""},
      {"no group", "Exec=vlc\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, platform::DesktopEntryExec(c.text));
  }
}

// Programs in a PATH of their own that write their working folder and their arguments, one a
// line in brackets, to "<name>.args" beside them.
class DesktopShellTest : public ::testing::Test {
 protected:
  // mkdir makes one level at a time, so data has to exist before data/applications. The work
  // folder differs from the test's own, so the recorded pwd shows that the folder given to Execute
  // was used.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(0, ::mkdir(bin.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(work.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((dir.path() + "/data").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((dir.path() + "/data/applications").c_str(), 0755));
  }

  // The record is written under a temporary name and then renamed, so a polling test never reads
  // half of it. mv needs its full path because PATH holds only the test's bin folder; the other
  // commands are built into the shell.
  void Recorder(const std::string& name) {
    const std::string out = dir.path() + "/" + name + ".args";
    Script(name, "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + out +
                     ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n");
  }
  void Script(const std::string& name, const std::string& body) {
    const std::string path = bin + "/" + name;
    playback_test::WriteBytes(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0755));
  }
  void DesktopEntry(const std::string& id, const std::string& exec) {
    playback_test::WriteBytes(dir.path() + "/data/applications/" + id,
                              "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
  }
  // What `name` recorded, once it has; nothing after ten seconds.
  std::optional<std::string> Recorded(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      if (auto bytes = ReadBytes(dir.path() + "/" + name + ".args")) return bytes;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  // Every child of ours has been reaped: the detached program is not one of them.
  static bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

  // Must stay the first member: members are initialized in declaration order, and the paths and
  // environment values below are built from it.
  TempDir dir;
  const std::string bin = dir.path() + "/bin";
  const std::string work = dir.path() + "/work";
  // Players installed on the machine can't be found by name, so only the scripts a test has
  // written count as installed.
  ScopedEnv path_env{"PATH", bin};
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path() + "/data"};
  ScopedEnv data_dirs{"XDG_DATA_DIRS", dir.path() + "/none"};
  ct::DesktopShell shell;
  // If this name passed through a shell unquoted, it would be split at the blanks and its touch
  // command would run. Arriving as one bracketed argument proves it was passed on untouched.
  const std::string file = "/h/a b;$(touch x) 'c'.m3u";
};

TEST_F(DesktopShellTest, OpenStartsXdgOpenDetachedInTheWorkingFolder) {
  Recorder("xdg-open");
  shell.Execute("open", file, work, 7);
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(work + "\n[" + file + "]\n", Recorded("xdg-open"));
}

TEST_F(DesktopShellTest, EnqueueUsesTheRegisteredPlayersOption) {
  // Answers only this exact query; with other arguments it prints nothing and exits with a failure
  // status.
  Script("xdg-mime", "[ \"$*\" = 'query default audio/x-mpegurl' ] && echo vlc.desktop\n");
  DesktopEntry("vlc.desktop", "vlc --started-from-file %U");
  Recorder("vlc");
  Recorder("xdg-open");
  shell.Execute("Enqueue", file, work, 7);
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(work + "\n[--one-instance]\n[--playlist-enqueue]\n[" + file + "]\n", Recorded("vlc"));
  EXPECT_FALSE(ReadBytes(dir.path() + "/xdg-open.args"));
}

TEST_F(DesktopShellTest, EnqueueFallsBackToOpen) {
  const struct {
    const char* name;
    const char* xdg_mime;  // the script's body; none when there is no xdg-mime at all
  } kCases[] = {
      {"no xdg-mime", nullptr},
      {"nothing registered", "exit 4\n"},
      {"a player without an enqueue option", "echo totem.desktop\n"},
      {"a known player that is not installed", "echo audacious.desktop\n"},
      {"an id that is a path", "echo ../../bin/vlc.desktop\n"},
  };
  // Installed so that an id wrongly resolved to vlc would leave a record, which the check after
  // the loop would find.
  Recorder("vlc");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink((bin + "/xdg-mime").c_str());
    if (c.xdg_mime != nullptr) Script("xdg-mime", c.xdg_mime);
    // Written anew each round, and its record is deleted at the end of the round, so Recorded
    // can't pick up the previous case's result.
    Recorder("xdg-open");
    shell.Execute("Enqueue", file, work, 7);
    EXPECT_EQ(work + "\n[" + file + "]\n", Recorded("xdg-open"));
    ::unlink((dir.path() + "/xdg-open.args").c_str());
  }
  EXPECT_FALSE(ReadBytes(dir.path() + "/vlc.args"));
}

TEST_F(DesktopShellTest, AnOpenerThatCannotBeStartedIsAnError) {
  const std::string opener = bin + "/xdg-open";
  const struct {
    const char* name;
    std::string script;  // xdg-open's text; none when there is no xdg-open at all
    std::string want;
  } kCases[] = {
      {"no xdg-open on PATH", "", "Cannot start \"xdg-open\". No such file or directory"},
      // Found, but the exec fails: the child's errno comes back.
      {"an interpreter that is missing", "#!/nonexistent/sh\n",
       "Cannot start \"" + opener + "\". No such file or directory"},
      {"neither a script nor a program", "some text\n",
       "Cannot start \"" + opener + "\". Exec format error"},
  };
  // A registered player that cannot be started gives way to the opener, and so to its error.
  Script("xdg-mime", "echo vlc.desktop\n");
  // The file is found and executable, so the failure comes only at exec, when its interpreter
  // turns out to be missing.
  playback_test::WriteBytes(bin + "/vlc", "#!/nonexistent/sh\n");
  ASSERT_EQ(0, ::chmod((bin + "/vlc").c_str(), 0755));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(opener.c_str());
    if (!c.script.empty()) {
      playback_test::WriteBytes(opener, c.script);
      // Without the execute bit the error would be a refused permission, not the exec errors
      // listed in the table.
      ASSERT_EQ(0, ::chmod(opener.c_str(), 0755));
    }
    for (const char* verb : {"open", "Enqueue"}) {
      SCOPED_TRACE(verb);
      try {
        shell.Execute(verb, file, work, 7);
        ADD_FAILURE() << "no error";
      } catch (const ct::Error& e) {
        EXPECT_EQ(c.want, e.what());
      }
      EXPECT_TRUE(NoChildLeft());
    }
  }
}

TEST_F(DesktopShellTest, OtherVerbsDoNothing) {
  Recorder("xdg-open");
  shell.Execute("print", file, work, 7);
  EXPECT_TRUE(NoChildLeft());
  // An absence can't be polled for, so a program started by mistake gets a moment to leave its
  // record.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ReadBytes(dir.path() + "/xdg-open.args"));
}

TEST(HomeFolderTest, HomeVariableElseTheAccount) {
  {
    // Trailing slashes are dropped, so a caller can append "/name" without doubling them.
    ScopedEnv home("HOME", "/home/someone//");
    EXPECT_EQ("/home/someone", platform::HomeFolder());
  }
  {
    // An empty HOME counts as unset. The account's folder depends on the machine, so the test asks
    // only that there is one.
    ScopedEnv home("HOME", "");
    EXPECT_FALSE(platform::HomeFolder().empty());
  }
}

}  // namespace
