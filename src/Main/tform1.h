#pragma once

#include <QIcon>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CT/catalog/track_rows.h"
#include "CT/iface/ports.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;

namespace ct {
class SearchIndex;
class SearchThreads;
struct SearchResult;
}  // namespace ct

namespace mp3shelf {
class DropDialogs;
class QtDialogs;
class QtLongWork;
class QtProgress;
class QtTrackList;
class QtTree;
class QtWindow;
}  // namespace mp3shelf

// The main window: the menu, the tool bar, the browse tree, the track list, the progress bar and
// the status bar. Every control carries its name as its objectName, and every event runs its
// command through the handler of that name; an error ends the command and shows its message in
// a critical message box, and the window goes on. A folder dropped on the window is scanned as
// if it had been chosen in "Искать MP3". The long parts of the commands run off the window's
// thread: the window goes on painting, takes no other command until they end, and Esc stops a
// scan (what it read is listed). The status panel shows the count of files a scan has read, and
// after a command the number of rows listed ("Открыть": of tracks loaded). The search field of
// the tool bar (Edit1) lists the catalogue's tracks that match what is typed, searched off the
// window's thread without holding input; emptied, it puts back what the list showed before.
class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // `dialogs` answers the commands' questions (nullptr: the window's own Qt dialogs); `shell`
  // takes the hand-offs. Neither is owned; both must outlive the window.
  TForm1(ct::Dialogs* dialogs, ct::Shell& shell, QWidget* parent = nullptr);
  ~TForm1() override;

  // What the commands see of the window.
  ct::FormPorts& ports() { return *ports_; }
  mp3shelf::QtTrackList& track_list() { return *list_; }
  mp3shelf::QtTree& tree() { return *tree_; }
  // The pictures of ImageList1.
  const QList<QIcon>& image_list() const { return image_list_; }

  // The compare event of the column sort: the order of rows `a` and `b` by SortColumn.
  int32_t ListView1Compare(int32_t a, int32_t b);

  // The arguments the program was started with (its own name left out), as a file manager's
  // "Open with" hands them over: a folder is scanned as if the picker had chosen it, an index
  // file (NAME.index) opened as if "Открыть" had been given it. Anything else, or more than one
  // argument, is told in the error box, and the window stays as it was; none does nothing.
  void StartWith(const std::vector<std::string>& arguments);

  // Where the search field's searches and the making of its index spread their work; nullptr:
  // the threads of this machine. Not owned; must outlive the searches (the window's life).
  void SetSearchThreads(ct::SearchThreads* threads);

 public slots:
  void FormCreate();
  void N2Click();
  void N3Click();
  void N4Click();
  void MP31Click();
  void N6Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void vbccb1Click();
  void N7Click();
  void Play();
  void ListView1ColumnClick(int column);
  // A mouse press at x, y of the tree's client area, after the tree has handled it.
  void Select(int x, int y);
  // The search field: `text` as the user left it.
  void Edit1Change(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A close asked for while a long part runs (the window's close button) stops a scan and
  // closes the window once the command is over.
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildClient();
  QToolButton* AddSpeedButton(QWidget* panel, const char* name, const QIcon& icon, int x);
  QFrame* AddPanel(const char* name, int width);
  // Runs `command` unless another one's long part is running; an exception ends it. Then
  // `after`, if given, and then the error box with the exception's message.
  void Run(const std::function<void()>& command, const std::function<void()>& after = nullptr);
  // The status panel: the number of rows the track list holds.
  void ShowRowCount();
  // The press in the tree: the tree handles it first, then Select runs.
  void TreePress(QEvent* event);
  // Hands a move or the release of a press that selects nothing to the tree, then puts back the
  // selection that press found: the tree would otherwise change it on the release.
  void TreeAfterPress(QEvent* event);
  // The keys of the search field: Esc, Enter and Down.
  bool Edit1Key(QKeyEvent* event);
  // Starts making the search index of Catalog off the window's thread, without holding input;
  // none for an empty catalogue. Until it is made the field has no index, and a query typed
  // meanwhile is searched once it is.
  void BuildSearchIndex();
  // Stops the index being made, if one is, and waits for its thread: before a command changes
  // or releases the catalogue it reads.
  void StopIndexBuild();
  // The index made for build `generation` arrived: kept if it is still the newest, and the
  // field's query searched.
  void IndexBuilt(uint64_t generation, std::shared_ptr<const ct::SearchIndex> index);
  // Sets stop on every search still running and joins those that have ended.
  void StopSearches(bool wait);
  // Joins the searches that have ended; with `wait`, every one.
  void JoinSearches(bool wait);
  // A search's result arrived, with its rows made off the window's thread: shown if it is the
  // newest one and complete.
  void ShowSearchResult(uint64_t generation, const std::shared_ptr<const ct::SearchResult>& result,
                        const std::shared_ptr<ct::TrackRows>& rows);
  // Puts back the rows, selection and current row the list had before the first keystroke.
  void RestoreRows();
  // A command that changes the list or the catalogue ends the search: the field is emptied,
  // and the rows before it are forgotten.
  void EndSearch();
  // The list's layout after its rows were swapped, done at once rather than on the view's timer.
  void LayOutRowsNow();

  QList<QIcon> image_list_;
  QToolBar* ToolBar1 = nullptr;
  QTreeView* TreeView1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QTableView* ListView1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanel = nullptr;

  std::unique_ptr<mp3shelf::QtTrackList> list_;
  std::unique_ptr<mp3shelf::QtTree> tree_;
  std::unique_ptr<mp3shelf::QtProgress> progress_;
  std::unique_ptr<mp3shelf::QtDialogs> own_dialogs_;
  std::unique_ptr<mp3shelf::DropDialogs> drop_dialogs_;  // what the commands ask
  std::unique_ptr<mp3shelf::QtWindow> window_;
  std::unique_ptr<mp3shelf::QtLongWork> work_;
  bool close_asked_ = false;  // during a long part: close once the command is over
  std::unique_ptr<ct::FormPorts> ports_;
  bool forwarding_ = false;  // a mouse event being handed on to its view
  // While a press in the tree that selects nothing is held: the selection and the current node
  // it found.
  bool keeping_selection_ = false;
  QItemSelection kept_selection_;
  QPersistentModelIndex kept_current_;

  QLineEdit* Edit1 = nullptr;
  std::shared_ptr<const ct::SearchIndex> index_;
  std::thread index_build_;  // making the index of the catalogue; joined before the next
  std::shared_ptr<std::atomic<bool>> index_stop_;
  uint64_t index_generation_ = 0;  // of the newest build; an index of another is dropped
  bool search_pending_ = false;    // the index arrived during a command: search after it
  std::unique_ptr<ct::SearchThreads> own_threads_;
  ct::SearchThreads* search_threads_ = nullptr;  // not owned
  struct RunningSearch {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop, done;
  };
  std::vector<RunningSearch> searches_;
  uint64_t generation_ = 0;  // of the newest search; a result of another is not shown
  std::shared_ptr<const ct::SearchResult> last_complete_;
  // What the list showed before the first keystroke: its selection and current cell taken then,
  // its rows once the first result replaces them.
  bool saved_ = false;
  bool rows_saved_ = false;
  ct::TrackRows saved_rows_;
  std::vector<int> saved_selection_;
  int saved_current_row_ = -1, saved_current_column_ = 0;
};
