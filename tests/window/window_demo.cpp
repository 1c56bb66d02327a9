// Starts the window on a folder of made-up tagged files, scans it and builds the trees, for
// looking at the window (screenshots). Not a test. Argument: seconds to stay open (default 0:
// until closed).
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CT/text.h"
#include "Main/tform1.h"
#include "fakes/fakes.h"

namespace {

// Writes filler bytes followed by a 128-byte ID3v1 tag, making the folders on the way. Texts come
// in as UTF-8.
void WriteTrack(const std::filesystem::path& path, const char* title, const char* artist,
                const char* album, int genre) {
  std::filesystem::create_directories(path.parent_path());
  // Starting from zeros pads short fields, and bytes 97 to 126, which are not written below, stay
  // zero.
  std::string tail(128, '\0');
  auto put = [&tail](size_t at, size_t size, const char* utf8) {
    // The text is cut after the conversion: in Windows-1251 each character is one byte, so a cut
    // at the field's size cannot split a letter as it could in UTF-8.
    const std::string bytes = ct::Utf8ToCp1251(utf8).substr(0, size);
    // Replaces as many bytes as it writes, so the tag keeps its length and later offsets stay
    // right.
    tail.replace(at, bytes.size(), bytes);
  };
  put(0, 3, "TAG");
  put(3, 30, title);
  put(33, 30, artist);
  put(63, 30, album);
  put(93, 4, "1999");
  tail[127] = static_cast<char>(genre);
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // scan reads it.
  std::ofstream(path, std::ios::binary) << std::string(1000, '\x55') << tail;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // mkdtemp writes the folder's final name over the X's, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/mp3shelf_demo.XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  const struct {
    const char* folder;
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    int genre;
  } kTracks[] = {
      {"Белые ночи/Дорога", "01.mp3", "Дорога домой", "Белые ночи", "Дорога", 17},
      {"Белые ночи/Дорога", "02.mp3", "Северный ветер", "Белые ночи", "Дорога", 17},
      {"Белые ночи/Дорога", "03.mp3", "Огни станции", "Белые ночи", "Дорога", 17},
      {"Белые ночи/Дорога", "04.mp3", "Последний трамвай", "Белые ночи", "Дорога", 17},
      {"Квартет Лето/Акварели", "01.mp3", "Утро", "Квартет Лето", "Акварели", 8},
      {"Квартет Лето/Акварели", "02.mp3", "Синий вечер", "Квартет Лето", "Акварели", 8},
      {"Квартет Лето/Акварели", "03.mp3", "Дождь в июле", "Квартет Лето", "Акварели", 8},
      {"Paper Lanterns/Low Tide", "01.mp3", "Harbour Lights", "Paper Lanterns", "Low Tide", 13},
      {"Paper Lanterns/Low Tide", "02.mp3", "Salt and Glass", "Paper Lanterns", "Low Tide", 13},
      {"Paper Lanterns/Low Tide", "03.mp3", "Undertow", "Paper Lanterns", "Low Tide", 13},
      {"Сборник/Хиты 99", "01.mp3", "Звёздный час", "Оркестр Мираж", "Хиты 99", 13},
      {"Сборник/Хиты 99", "02.mp3", "Midnight Radio", "The Vinyl Hours", "Хиты 99", 13},
      {"Сборник/Хиты 99", "03.mp3", "Город спит", "Белые ночи", "Хиты 99", 17},
      {"Разное", "track01.mp3", "", "", "", 255},
  };
  for (const auto& t : kTracks) {
    WriteTrack(root / t.folder / t.file, t.title, t.artist, t.album, t.genre);
  }

  fakes::FakeDialogs dialogs;
  // The answer is queued before the scan command asks for a folder.
  dialogs.folder_answers.push_back(root.string());
  fakes::RecordingShell shell;
  // The form is declared after the dialogs and the shell it uses, so it is destroyed before them.
  TForm1 form(&dialogs, shell);
  form.show();
  // The scan comes first, since the trees are built from the tracks it finds.
  form.MP31Click();
  form.SpeedButton2Click();
  auto* tree = form.findChild<QTreeView*>("TreeView1");
  tree->expand(tree->model()->index(0, 0));
  // Selects the second child of the first top-level node, which was expanded just above.
  tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));

  // atoi gives 0 for text that is not a number, so such an argument also leaves the window open
  // until it is closed. An argument of 5 quits after 5000 milliseconds.
  if (argc > 1 && std::atoi(argv[1]) > 0) {
    QTimer::singleShot(std::atoi(argv[1]) * 1000, &app, &QApplication::quit);
  }
  const int result = QApplication::exec();
  // Runs only once the event loop has ended, so the files are there for as long as the window can
  // be used.
  std::filesystem::remove_all(root);
  return result;
}
