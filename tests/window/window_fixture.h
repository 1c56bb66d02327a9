#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CT/form/browse_commands.h"
#include "Main/qt_track_list.h"
#include "Main/tform1.h"
#include "fakes/fakes.h"
#include "fakes/global_state.h"

namespace window_test {

// The texts of an ID3v1 tag, in UTF-8 (stored as Windows-1251).
struct Tag {
  std::string title, artist, album;
  uint8_t genre = 255;
};

// A folder below the system's temporary folder, removed with everything in it at the end.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // Writes root/name (folders made as needed): some audio bytes, then the 128-byte tag.
  // Returns the full path.
  std::string AddTrack(const std::string& name, const Tag& tag);
  // Makes root/name a symbolic link to `target`; returns the full path.
  std::string AddLink(const std::string& name, const std::string& target);

 private:
  std::string root_;
};

// Every message box that opens while the watcher lives, recorded and closed at once.
class BoxWatcher {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString title, text;
    int width = 0;         // the box's, as shown
    int text_width = 0;    // its text's
    bool markup = false;   // whether its text is read as markup
    bool clipped = false;  // whether its text needs more room than it is given
    bool broken = false;   // whether a line of its text ends inside a word
  };
  BoxWatcher();
  std::vector<Box> boxes;

 private:
  QTimer timer_;
};

// The window with scripted dialogs and a recording shell, the program's globals as at start.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  template <class T>
  T* Control(const char* name) {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QAction* Action(const char* name) { return Control<QAction>(name); }
  QTableView* List() { return Control<QTableView>("ListView1"); }
  // The texts the list shows in `column`, top to bottom.
  QStringList Column(int column);
  // Clicks the header of `column` as the user does.
  void ClickColumn(int column);
  // Adds rows for records with these titles (UTF-8) through FillFromCatalog; the paths are
  // "/p/<i>" in reverse order of the titles, so that sorting by path reverses the rows.
  void FillTitles(const std::vector<std::string>& titles);

  fakes::FakeDialogs dialogs;
  fakes::RecordingShell shell;
  std::unique_ptr<TForm1> form;
};

}  // namespace window_test
