#include "Main/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/catalog/track_fill.h"
#include "CT/error.h"
#include "CT/form/browse_commands.h"
#include "CT/form/index_commands.h"
#include "CT/form/play_commands.h"
#include "CT/form/window_commands.h"
#include "CT/indexdb/index_format.h"
#include "CT/search/query.h"
#include "CT/search/search_index.h"
#include "Main/pictures.h"
#include "Main/qt_long_work.h"
#include "Main/qt_ports.h"
#include "Main/qt_track_list.h"
#include "Main/qt_tree.h"
#include "Main/tag_settings.h"
#include "Main/track_delegate.h"
#include "platform/icu_collation.h"
#include "platform/id3v2_tag.h"
#include "platform/posix_file_system.h"
#include "qtsupport/qt_text.h"

using mp3shelf::ButtonIcon;
using mp3shelf::ButtonPicture;

namespace {

constexpr int kPanelHeight = 28;
constexpr int kButtonWidth = 23;
constexpr int kButtonHeight = 22;
constexpr int kTreeWidth = 193;
// The form's size at start, and the search field's panel's width then.
constexpr int kFormWidth = 606;
constexpr int kFormHeight = 482;
constexpr int kSearchPanelWidth = 80;

constexpr int kColumnWidths[] = {200, 200, 81, 80, 500};

// Laying out its children, a scroll area raises each scroll bar's container above the other, and
// a raise repaints what it raised although nothing moved: every new set of rows in the track list
// (each keystroke in the search field) repainted both scroll bars and the list's frame after the
// rows, the horizontal bar alone a tenth of the keystroke at 100 000 tracks. While one lives the
// containers' repaints are held; one that moved, or was shown or hidden, meanwhile has the whole
// list repainted at the end. The bars' own repaints (a changed range) go on as before.
class HeldScrollBars {
 public:
  explicit HeldScrollBars(QAbstractScrollArea& area) : area_(area) {
    QWidget* containers[] = {area.horizontalScrollBar()->parentWidget(),
                             area.verticalScrollBar()->parentWidget()};
    for (size_t i = 0; i < std::size(containers); ++i) {
      QWidget* c = containers[i];
      held_[i] = {c, c->geometry(), c->isVisible(), !c->testAttribute(Qt::WA_UpdatesDisabled)};
      if (held_[i].holding) c->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
  }
  ~HeldScrollBars() {
    bool moved = false;
    for (const Held& h : held_) {
      if (h.holding) h.container->setAttribute(Qt::WA_UpdatesDisabled, false);
      moved |= h.container->geometry() != h.geometry || h.container->isVisible() != h.visible;
    }
    if (moved) area_.update();
  }
  HeldScrollBars(const HeldScrollBars&) = delete;
  HeldScrollBars& operator=(const HeldScrollBars&) = delete;

 private:
  struct Held {
    QWidget* container;  // the area's
    QRect geometry;
    bool visible, holding;
  };
  QAbstractScrollArea& area_;
  Held held_[2];
};

// The track list's vertical scroll bar. Each new set of rows changes its range, and a change
// repaints it (and beneath it the list's frame); with as many rows as a search finds, the slider
// stays at its least length at the top for most of them and is drawn as it was. A change that
// leaves as they were painted the slider's rectangle, whether it is at either end and whether it
// can move at all is not painted.
class RowScrollBar : public QScrollBar {
 public:
  RowScrollBar() : QScrollBar(Qt::Vertical) {}

 protected:
  void sliderChange(SliderChange change) override {
    if (painted_ && Look() == painted_look_) return;
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    painted_look_ = Look();
    painted_ = true;
    QScrollBar::paintEvent(event);
  }

 private:
  struct Appearance {
    QRect slider;
    bool at_minimum = false, at_maximum = false, movable = false;
    bool operator==(const Appearance&) const = default;
  };
  Appearance Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), minimum() < maximum()};
  }

  bool painted_ = false;
  Appearance painted_look_;
};

// The track list is a report-style list: Home and End go to the first and the last row (the
// cursor keeps its column), not along the row as in a table; Shift+F10 asks for the popup menu
// as the Menu key does.
class ReportView : public QTableView {
 public:
  explicit ReportView(QWidget* parent) : QTableView(parent) {
    setVerticalScrollBar(new RowScrollBar);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The platform turns only the Menu key into a context-menu request; Shift+F10 is the other
    // key for it. The popup opens on the current row.
    if (event->key() == Qt::Key_F10 &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
      const QRect row = visualRect(currentIndex());
      emit customContextMenuRequested(row.isValid() ? row.center() : QPoint(0, 0));
      event->accept();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  void updateGeometries() override {
    HeldScrollBars held(*this);
    QTableView::updateGeometries();
  }
  bool event(QEvent* event) override {
    // The scroll area lays its children out again in a queued call once a range has changed.
    if (event->type() != QEvent::MetaCall) return QTableView::event(event);
    HeldScrollBars held(*this);
    return QTableView::event(event);
  }
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    if (action != MoveHome && action != MoveEnd) return QTableView::moveCursor(action, modifiers);
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0) return {};
    const int column = std::max(currentIndex().column(), 0);
    return model()->index(action == MoveHome ? 0 : rows - 1, column, rootIndex());
  }
};

// The search's pieces on a pool of the file system's, started at the first search and kept for
// the window's life: its threads sleep between keystrokes rather than being made anew for each.
// The caller runs pieces too. A pool has one giver at a time, so the searches give theirs in turn;
// a search replaced by a keystroke has been told to stop, and the next waits only for the pieces
// it had started.
class PoolSearchThreads : public ct::SearchThreads {
 public:
  explicit PoolSearchThreads(ct::FileSystem& files) : files_(files) {}
  ~PoolSearchThreads() override {
    if (pool_) pool_->Stop();
  }
  void RunPieces(size_t count, const std::function<void(size_t)>& piece) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!pool_) {
      const int helpers = std::max(1, files_.UsableCpuCount() - 1);
      pool_ = files_.Pools().Start(helpers, kTasksOut);
      tasks_.resize(std::min(kTasksOut, pool_->capacity()));
    }
    // Each task runs a piece and is given again with the next piece once it is back, in the
    // order given.
    size_t next = 0;
    for (Piece& task : tasks_) {
      if (next == count) break;
      task.piece = &piece;
      task.index = next++;
      pool_->Submit(task);
    }
    while (ct::Task* back = pool_->TakeNextHelping()) {
      if (next == count) continue;
      auto& task = static_cast<Piece&>(*back);
      task.index = next++;
      pool_->Submit(task);
    }
  }

 private:
  static constexpr size_t kTasksOut = 64;
  struct Piece final : ct::Task {
    void Run() override { (*piece)(index); }
    const std::function<void(size_t)>* piece = nullptr;
    size_t index = 0;
  };

  ct::FileSystem& files_;
  std::mutex mutex_;
  std::unique_ptr<ct::TaskPool> pool_;  // guarded by mutex_, as tasks_
  std::vector<Piece> tasks_;
};

// The search field's panel takes what the tool bar, which spans the window, gains in width beyond
// the form's width at start; narrower, it keeps its width. Every other control of the tool bar
// keeps its size, and those left of the panel their places: the magnifier and the bevel move
// with the panel's right edge. Set as the tool bar's resize is delivered, ahead of its layout.
class SearchPanelWidth : public QObject {
 public:
  SearchPanelWidth(QToolBar* bar, QFrame* panel) : QObject(bar), bar_(bar), panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != bar_ || event->type() != QEvent::Resize) return false;
    const int width = static_cast<QResizeEvent*>(event)->size().width();
    panel_->setFixedWidth(kSearchPanelWidth + std::max(0, width - kFormWidth));
    return false;
  }

 private:
  QToolBar* bar_;  // the parent
  QFrame* panel_;  // the bar's
};

// The rows of a search's result are made in pieces of this many on the search's threads.
constexpr size_t kRowsAPiece = 16384;

// The status panel's text when the field has no catalogue to search.
const char kNothingToSearch[] = "Пусто";

}  // namespace

namespace mp3shelf {

// The dialogs as the commands see them: the window's own, except that a folder dropped on the
// window or given on the command line answers the next folder question, so that "Искать MP3"
// runs without its picker, and an index file given on the command line answers the next open
// question, and is then the name the open dialog holds until it confirms another.
class DropDialogs : public ct::Dialogs {
 public:
  explicit DropDialogs(ct::Dialogs& dialogs) : dialogs_(dialogs) {}
  bool OpenFile(std::string_view filter, std::string& name) override {
    if (given_file) {
      name = *given_file;
      opened_ = std::move(*given_file);
      given_file.reset();
      return true;
    }
    if (!dialogs_.OpenFile(filter, name)) return false;
    opened_.reset();
    return true;
  }
  std::string OpenFileName() const override { return opened_ ? *opened_ : dialogs_.OpenFileName(); }
  bool SaveFile(std::string_view filter, std::string& name) override {
    return dialogs_.SaveFile(filter, name);
  }
  std::string PickFolder(std::string_view title, uint32_t flags) override {
    if (!dropped) return dialogs_.PickFolder(title, flags);
    std::string folder = std::move(*dropped);
    dropped.reset();
    return folder;
  }
  void ShowMessage(std::string_view text) override { dialogs_.ShowMessage(text); }

  std::optional<std::string> dropped;     // the folder of the drop being handled
  std::optional<std::string> given_file;  // the index file of the command line, until opened

 private:
  ct::Dialogs& dialogs_;               // not owned
  std::optional<std::string> opened_;  // the index file of the command line, once opened
};

}  // namespace mp3shelf

TForm1::TForm1(ct::Dialogs* dialogs, ct::Shell& shell, QWidget* parent)
    : QMainWindow(parent), image_list_(mp3shelf::ImageList()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  // The tool bar is part of the form: no menu to hide it.
  setContextMenuPolicy(Qt::NoContextMenu);

  BuildMenus();
  BuildToolBar();
  BuildClient();

  progress_ = std::make_unique<mp3shelf::QtProgress>(ProgressBar1);
  if (dialogs == nullptr) {
    own_dialogs_ = std::make_unique<mp3shelf::QtDialogs>(this);
    dialogs = own_dialogs_.get();
  }
  drop_dialogs_ = std::make_unique<mp3shelf::DropDialogs>(*dialogs);
  window_ = std::make_unique<mp3shelf::QtWindow>(this);
  work_ = std::make_unique<mp3shelf::QtLongWork>(*progress_, StatusPanel);
  // The window reaches this machine's files, and reads ID3v2 tags with TagLib.
  ports_.reset(new ct::FormPorts{*list_, *tree_, *progress_, *drop_dialogs_, shell, *window_,
                                 *work_, platform::LocalFileSystem(), platform::TagLibParser()});
  setAcceptDrops(true);
  own_threads_ = std::make_unique<PoolSearchThreads>(platform::LocalFileSystem());
  search_threads_ = own_threads_.get();
  list_->SetFocusPartner(Edit1);

  resize(kFormWidth, kFormHeight);
  move(155, 81);
  FormCreate();
}

TForm1::~TForm1() {
  StopIndexBuild();
  StopSearches(true);
}

void TForm1::SetSearchThreads(ct::SearchThreads* threads) {
  search_threads_ = threads != nullptr ? threads : own_threads_.get();
}

void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto item = [this](QMenu* menu, const char* name, const char* text, void (TForm1::*handler)()) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
  };

  QMenu* N1 = bar->addMenu(QStringLiteral("файл"));
  N1->setObjectName(QStringLiteral("N1"));
  item(N1, "N2", "Открыть", &TForm1::N2Click);
  item(N1, "N3", "Сохранить", &TForm1::N3Click);
  item(N1, "N4", "Выход", &TForm1::N4Click);

  QMenu* N5 = bar->addMenu(QStringLiteral("Поиск"));
  N5->setObjectName(QStringLiteral("N5"));
  item(N5, "MP31", "Искать MP3", &TForm1::MP31Click);
  // Below it, the tag settings that the next scan or open reads with.
  mp3shelf::AddTagSettingsItems(N5);

  // A command on the menu bar itself: a click on it runs the command, no menu opens.
  QAction* N6 = bar->addAction(QStringLiteral("Очистить список"));
  N6->setObjectName(QStringLiteral("N6"));
  connect(N6, &QAction::triggered, this, &TForm1::N6Click);
}

QFrame* TForm1::AddPanel(const char* name, int width) {
  auto* panel = new QFrame(ToolBar1);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(2);
  panel->setFixedSize(width, kPanelHeight);
  ToolBar1->addWidget(panel);
  return panel;
}

QToolButton* TForm1::AddSpeedButton(QWidget* panel, const char* name, const QIcon& icon, int x) {
  auto* button = new QToolButton(panel);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  // A tool-bar button leaves the focus where the user left it, so that the play buttons can
  // tell whether the list or the tree was being worked in.
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(x, (kPanelHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  return button;
}

void TForm1::BuildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(34);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->toggleViewAction()->setVisible(false);
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  auto separator = [this](const char* name) {
    ToolBar1->addSeparator()->setObjectName(QString::fromLatin1(name));
  };
  auto wire = [this](QToolButton* button, void (TForm1::*handler)()) {
    connect(button, &QToolButton::clicked, this, handler);
  };
  // Buttons sit 24 pixels apart, the first 4 pixels inside its panel's bevel.
  auto x = [](int i) { return 4 + 24 * i; };

  QFrame* Panel1 = AddPanel("Panel1", 55);
  wire(AddSpeedButton(Panel1, "SpeedButton5", ButtonIcon(ButtonPicture::kOpenFolder), x(0)),
       &TForm1::SpeedButton5Click);
  wire(AddSpeedButton(Panel1, "SpeedButton6", ButtonIcon(ButtonPicture::kFloppy), x(1)),
       &TForm1::SpeedButton6Click);
  separator("ToolButton4");

  QFrame* Panel2 = AddPanel("Panel2", 78);
  wire(AddSpeedButton(Panel2, "SpeedButton1", ButtonIcon(ButtonPicture::kRedCross), x(0)),
       &TForm1::SpeedButton1Click);
  AddSpeedButton(Panel2, "SpeedButton7", ButtonIcon(ButtonPicture::kDocumentsOverFolder), x(1));
  AddSpeedButton(Panel2, "SpeedButton8", ButtonIcon(ButtonPicture::kFolderWithArrow), x(2));
  separator("ToolButton3");

  QFrame* Panel4 = AddPanel("Panel4", 79);
  QToolButton* SpeedButton3 =
      AddSpeedButton(Panel4, "SpeedButton3", ButtonIcon(ButtonPicture::kPlay), x(0));
  QToolButton* SpeedButton4 =
      AddSpeedButton(Panel4, "SpeedButton4", ButtonIcon(ButtonPicture::kPlus), x(1));
  // Their hints are switched off: the texts are kept for assistive tools, never shown.
  SpeedButton3->setAccessibleName(QStringLiteral("Воспроизвести"));
  SpeedButton4->setAccessibleName(QStringLiteral("Добавить"));
  wire(SpeedButton3, &TForm1::SpeedButton3Click);
  wire(SpeedButton4, &TForm1::SpeedButton4Click);
  AddSpeedButton(Panel4, "SpeedButton9", ButtonIcon(ButtonPicture::kGreenFloppy), x(2));
  separator("ToolButton1");
  separator("ToolButton2");

  QFrame* Panel3 = AddPanel("Panel3", kSearchPanelWidth);
  // Before the tool bar lays out its items at a new width, the search field's panel is given
  // its width for it: the tool bar sees its resize only after its layout has, and a panel too
  // wide for the width it shrank to would be hidden, and the field lose the focus.
  qApp->installEventFilter(new SearchPanelWidth(ToolBar1, Panel3));
  auto* panel3_layout = new QHBoxLayout(Panel3);
  panel3_layout->setContentsMargins(2, 2, 2, 2);
  Edit1 = new QLineEdit(Panel3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setPlaceholderText(QStringLiteral("Найти"));
  panel3_layout->addWidget(Edit1);
  // The clear button, inside the field at its right end, shown while it holds text. A push
  // button, not the field's own tool button: the panels' tool buttons are the speed buttons.
  auto* Edit1Clear = new QPushButton(Edit1);
  Edit1Clear->setObjectName(QStringLiteral("Edit1Clear"));
  Edit1Clear->setFlat(true);
  Edit1Clear->setFocusPolicy(Qt::NoFocus);
  Edit1Clear->setCursor(Qt::ArrowCursor);
  Edit1Clear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  Edit1Clear->setIconSize(QSize(12, 12));
  Edit1Clear->setFixedSize(16, 16);
  Edit1Clear->hide();
  Edit1->setTextMargins(0, 0, 16, 0);
  Edit1->installEventFilter(this);
  connect(Edit1, &QLineEdit::textChanged, Edit1Clear,
          [Edit1Clear](const QString& text) { Edit1Clear->setVisible(!text.isEmpty()); });
  connect(Edit1Clear, &QPushButton::clicked, this, [this] {
    Edit1->clear();
    Edit1Change(QString());
  });
  // Only what the user types (or the clear button) searches, not the field emptied by a command.
  connect(Edit1, &QLineEdit::textEdited, this, &TForm1::Edit1Change);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_Slash)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      Edit1->setFocus(Qt::ShortcutFocusReason);
      Edit1->selectAll();
    });
  }

  auto* SpeedButton2 = new QToolButton(ToolBar1);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setIcon(ButtonIcon(ButtonPicture::kMagnifier));
  SpeedButton2->setIconSize(QSize(16, 16));
  SpeedButton2->setAutoRaise(true);
  SpeedButton2->setFocusPolicy(Qt::NoFocus);
  SpeedButton2->setFixedSize(25, kPanelHeight);
  ToolBar1->addWidget(SpeedButton2);
  wire(SpeedButton2, &TForm1::SpeedButton2Click);

  auto* Bevel1 = new QFrame(ToolBar1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  Bevel1->setFixedSize(2, kPanelHeight);
  ToolBar1->addWidget(Bevel1);
}

void TForm1::BuildClient() {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Splitter1 = new QSplitter(Qt::Horizontal, client);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setOpaqueResize(true);

  TreeView1 = new QTreeView(Splitter1);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView1->setIndentation(19);
  TreeView1->setIconSize(QSize(16, 16));
  TreeView1->setUniformRowHeights(true);
  {
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = TreeView1->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
      palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    TreeView1->setPalette(palette);
  }
  tree_ = std::make_unique<mp3shelf::QtTree>(TreeView1, image_list_, platform::UserCollation());
  TreeView1->viewport()->installEventFilter(this);

  ListView1 = new ReportView(Splitter1);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  {
    // The rows are painted without the text shaping that Latin and Cyrillic do not need (kerning,
    // ligatures; a script that needs it still gets it): it is most of a paint of the list, which
    // every keystroke in the search field asks for, and this about halves it.
    QFont font = ListView1->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    ListView1->setFont(font);
  }
  ListView1->setItemDelegate(new mp3shelf::TrackDelegate(ListView1));
  ListView1->setShowGrid(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setIconSize(QSize(16, 16));
  ListView1->setWordWrap(false);
  ListView1->setTabKeyNavigation(false);
  ListView1->setCornerButtonEnabled(false);
  ListView1->setSortingEnabled(false);
  ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* rows = ListView1->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(std::max(18, ListView1->fontMetrics().height() + 4));
  list_ = std::make_unique<mp3shelf::QtTrackList>(ListView1);
  list_->model().SetRowIcon(image_list_.value(0));
  QHeaderView* columns = ListView1->horizontalHeader();
  columns->setMinimumSectionSize(2);
  columns->setSectionsClickable(true);
  columns->setSectionsMovable(false);
  columns->setHighlightSections(false);
  columns->setStretchLastSection(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < static_cast<int>(std::size(kColumnWidths)); ++i) {
    columns->resizeSection(i, kColumnWidths[i]);
  }
  connect(columns, &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);
  ListView1->viewport()->installEventFilter(this);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* vbccb1 = PopupMenu1->addAction(QStringLiteral("Воспроизвести"));
  vbccb1->setObjectName(QStringLiteral("vbccb1"));
  connect(vbccb1, &QAction::triggered, this, &TForm1::vbccb1Click);
  QAction* N7 = PopupMenu1->addAction(QStringLiteral("Добавить"));
  N7->setObjectName(QStringLiteral("N7"));
  connect(N7, &QAction::triggered, this, &TForm1::N7Click);
  QAction* N9 = PopupMenu1->addSeparator();
  N9->setObjectName(QStringLiteral("N9"));
  N9->setEnabled(false);
  QAction* N8 = PopupMenu1->addAction(QStringLiteral("Удалить"));
  N8->setObjectName(QStringLiteral("N8"));
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });

  Splitter1->addWidget(TreeView1);
  Splitter1->addWidget(ListView1);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kTreeWidth, kFormWidth - kTreeWidth - 3});
  layout->addWidget(Splitter1, 1);

  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedHeight(9);
  layout->addWidget(ProgressBar1);
  setCentralWidget(client);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(20);
  // One panel: blank until a command gives it a count.
  StatusPanel = new QLabel(StatusBar1);
  StatusPanel->setObjectName(QStringLiteral("StatusBar1Panel0"));
  StatusPanel->setFixedWidth(50);
  StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar1->addWidget(StatusPanel);
  setStatusBar(StatusBar1);
}

void TForm1::Run(const std::function<void()>& command, const std::function<void()>& after) {
  // Input is held while a long part runs; this also holds what arrives otherwise (a drop's
  // queued scan, a call from outside).
  if (work_->running()) return;
  std::optional<QString> error;
  try {
    command();
  } catch (const std::exception& e) {
    error = mp3shelf::ErrorBoxText(e);
  }
  if (after) after();
  if (search_pending_) {
    search_pending_ = false;
    if (!Edit1->text().isEmpty()) Edit1Change(Edit1->text());
  }
  if (error) mp3shelf::ShowMessageBox(this, QMessageBox::Critical, *error);
  if (close_asked_) {
    close_asked_ = false;
    close();
  }
}

void TForm1::ShowRowCount() { StatusPanel->setText(QString::number(list_->RowCount())); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (work_->running()) {
    close_asked_ = true;
    work_->RequestStop();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

int32_t TForm1::ListView1Compare(int32_t a, int32_t b) {
  return ct::CompareRows(*list_, ct::SortColumn, a, b);
}

void TForm1::FormCreate() {}

void TForm1::N2Click() {
  Run(
      [this] {
        EndSearch();
        StopIndexBuild();
        index_.reset();
        ct::OpenDatabase(*ports_);
      },
      [this] {
        BuildSearchIndex();
        StatusPanel->setText(QString::number(ct::RecordCount(ct::Catalog)));
      });
}

void TForm1::N3Click() {
  Run([this] { ct::SaveDatabase(*ports_); });
}

void TForm1::N4Click() { close(); }

void TForm1::MP31Click() {
  Run(
      [this] {
        EndSearch();
        StopIndexBuild();
        index_.reset();
        ct::SearchMp3(*ports_);
      },
      [this] {
        BuildSearchIndex();
        ShowRowCount();
      });
}

void TForm1::N6Click() {
  Run(
      [this] {
        // The index keeps a share of the store the clear releases.
        EndSearch();
        StopIndexBuild();
        index_.reset();
        ct::ClearTrackList(*ports_);
      },
      [this] { ShowRowCount(); });
}

void TForm1::SpeedButton1Click() {
  Run([this] { ct::LoadFieldTrees(*ports_); });
}

void TForm1::SpeedButton2Click() {
  Run([this] { ct::BuildBrowseTrees(*ports_); });
}

void TForm1::SpeedButton3Click() {
  Run([this] { ct::PlayButton(*ports_); });
}

void TForm1::SpeedButton4Click() {
  Run([this] { ct::EnqueueButton(*ports_); });
}

void TForm1::SpeedButton5Click() { N2Click(); }

void TForm1::SpeedButton6Click() { N3Click(); }

void TForm1::vbccb1Click() {
  Run([this] { ct::PlaySelectedRows(*ports_); });
}

void TForm1::N7Click() {
  Run([this] { ct::EnqueueSelectedRows(*ports_); });
}

void TForm1::Play() {
  Run([this] { ct::PlayTrack(*ports_); });
}

void TForm1::ListView1ColumnClick(int column) {
  Run([this, column] { ct::SortByColumn(*list_, column); });
}

void TForm1::Select(int x, int y) {
  Run(
      [this, x, y] {
        EndSearch();
        ct::Select(*ports_, x, y);
      },
      [this] { ShowRowCount(); });
}

void TForm1::BuildSearchIndex() {
  StopIndexBuild();
  index_.reset();
  if (ct::RecordCount(ct::Catalog) == 0) return;
  index_stop_ = std::make_shared<std::atomic<bool>>(false);
  // The copy of the header and the index's share keep the store; the commands that change or
  // release its records stop this build first.
  index_build_ = std::thread([this, catalog = ct::Catalog, threads = search_threads_,
                              stop = index_stop_, generation = index_generation_] {
    std::shared_ptr<const ct::SearchIndex> index =
        ct::SearchIndex::Build(catalog, *threads, stop.get());
    // The window gets it on its thread; a window gone by then drops it.
    QMetaObject::invokeMethod(
        this, [this, generation, index] { IndexBuilt(generation, index); }, Qt::QueuedConnection);
  });
}

void TForm1::StopIndexBuild() {
  ++index_generation_;
  if (!index_build_.joinable()) return;
  index_stop_->store(true);
  index_build_.join();
}

void TForm1::IndexBuilt(uint64_t generation, std::shared_ptr<const ct::SearchIndex> index) {
  if (generation != index_generation_) return;
  // The thread has handed its index over and is ending.
  index_build_.join();
  if (!index) return;
  index_ = std::move(index);
  if (Edit1->text().isEmpty()) return;
  // Typed while the index was being made: searched now, or once the command running ends.
  if (work_->running()) {
    search_pending_ = true;
  } else {
    Edit1Change(Edit1->text());
  }
}

void TForm1::StopSearches(bool wait) {
  for (RunningSearch& search : searches_) search.stop->store(true);
  JoinSearches(wait);
}

void TForm1::JoinSearches(bool wait) {
  std::erase_if(searches_, [wait](RunningSearch& search) {
    if (!wait && !search.done->load()) return false;
    search.thread.join();
    return true;
  });
}

void TForm1::Edit1Change(const QString& text) {
  if (work_->running()) return;
  const ct::Query query = ct::ParseQuery(text.toStdString());
  StopSearches(false);
  ++generation_;
  if (query.empty()) {
    RestoreRows();
    return;
  }
  const bool building = !index_ && index_build_.joinable();
  if (!index_ && !building) {
    StatusPanel->setText(QString::fromUtf8(kNothingToSearch));
    return;
  }
  if (!saved_) {
    saved_ = true;
    saved_selection_.clear();
    for (const QModelIndex& row : ListView1->selectionModel()->selectedRows()) {
      saved_selection_.push_back(row.row());
    }
    const QModelIndex current = ListView1->currentIndex();
    saved_current_row_ = current.isValid() ? current.row() : -1;
    saved_current_column_ = current.isValid() ? current.column() : 0;
  }
  if (building) return;  // searched once the index is made
  RunningSearch search{
      {}, std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
  search.thread = std::thread([this, index = index_, query, previous = last_complete_,
                               threads = search_threads_, stop = search.stop, done = search.done,
                               generation = generation_] {
    auto result = std::make_shared<const ct::SearchResult>(
        index->Search(query, *threads, stop.get(), previous.get()));
    // The rows as the list shows them, made here: on the window's thread they are swapped in
    // whole, however many.
    auto rows = std::make_shared<ct::TrackRows>();
    if (!result->stopped && !stop->load()) {
      rows->Hold(result->store);
      const size_t count = result->positions.size();
      rows->AddRecordRows(count);
      const size_t pieces = (count + kRowsAPiece - 1) / kRowsAPiece;
      threads->RunPieces(pieces, [&](size_t piece) {
        const size_t end = std::min(count, (piece + 1) * kRowsAPiece);
        for (size_t i = piece * kRowsAPiece; i < end; ++i) {
          rows->SetRecordRow(static_cast<int32_t>(i), index->record(result->positions[i]));
        }
      });
    }
    done->store(true);
    // The window gets it on its thread; a window gone by then drops it.
    QMetaObject::invokeMethod(
        this, [this, generation, result, rows] { ShowSearchResult(generation, result, rows); },
        Qt::QueuedConnection);
  });
  searches_.push_back(std::move(search));
}

void TForm1::ShowSearchResult(uint64_t generation,
                              const std::shared_ptr<const ct::SearchResult>& result,
                              const std::shared_ptr<ct::TrackRows>& rows) {
  JoinSearches(false);
  if (generation != generation_ || result->stopped || !index_) return;
  last_complete_ = result;
  // The rows go in at once, without the fill's progress steps; the list's rows before the first
  // result are kept for Esc, those of a result before go with `rows`.
  if (!rows_saved_) {
    rows_saved_ = true;
    saved_rows_.Swap(*rows);
    list_->model().SwapRows(saved_rows_);
  } else {
    list_->model().SwapRows(*rows);
  }
  LayOutRowsNow();
  ShowRowCount();
}

void TForm1::LayOutRowsNow() {
  // A reset of the model leaves the view's layout (its scroll bars' ranges) to a timer, which
  // ends in a repaint of every visible row; the paint the reset asked for comes first, and each
  // keystroke then painted the list twice. Laid out now, both are one paint.
  ListView1->doItemsLayout();
}

void TForm1::RestoreRows() {
  last_complete_.reset();
  if (!saved_) return;
  saved_ = false;
  if (rows_saved_) {
    rows_saved_ = false;
    list_->Clear();
    list_->model().SwapRows(saved_rows_);
    saved_rows_.Clear();
    LayOutRowsNow();
  }
  QItemSelectionModel* selection = ListView1->selectionModel();
  QAbstractItemModel* model = ListView1->model();
  if (saved_current_row_ >= 0) {
    selection->setCurrentIndex(model->index(saved_current_row_, saved_current_column_),
                               QItemSelectionModel::NoUpdate);
  }
  QItemSelection rows;
  for (const int row : saved_selection_) rows.select(model->index(row, 0), model->index(row, 0));
  selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ShowRowCount();
}

void TForm1::EndSearch() {
  StopSearches(false);
  ++generation_;
  last_complete_.reset();
  saved_ = rows_saved_ = false;
  saved_rows_.Clear();
  Edit1->clear();
}

bool TForm1::Edit1Key(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (Edit1->text().isEmpty()) return false;
      Edit1->clear();
      Edit1Change(QString());
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: {
      ListView1->setFocus(Qt::OtherFocusReason);
      const QModelIndex first = ListView1->model()->index(0, 0);
      if (first.isValid()) {
        ListView1->selectionModel()->setCurrentIndex(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
      return true;
    }
    default:
      return false;
  }
}

namespace {

// Whether `at` lies on the picture or the text of the node there, not beside them: only such a
// left press makes a node the selection.
bool OnNodeLabel(const QTreeView& view, const QPoint& at) {
  const QModelIndex index = view.indexAt(at);
  if (!index.isValid()) return false;
  const QRect item = view.visualRect(index);
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  const int width = margin + view.iconSize().width() + 2 * margin +
                    view.fontMetrics().horizontalAdvance(index.data().toString()) + margin;
  return at.x() >= item.left() && at.x() < item.left() + width;
}

}  // namespace

void TForm1::TreePress(QEvent* event) {
  auto* press = static_cast<QMouseEvent*>(event);
  const QPoint at = press->position().toPoint();
  QItemSelectionModel* selection = TreeView1->selectionModel();
  const bool selects = press->button() == Qt::LeftButton && OnNodeLabel(*TreeView1, at);
  keeping_selection_ = !selects;
  if (keeping_selection_) {
    kept_selection_ = selection->selection();
    kept_current_ = selection->currentIndex();
  }

  // The tree handles the press first (expanding, collapsing, selecting), then Select sees the
  // selection it left.
  forwarding_ = true;
  QCoreApplication::sendEvent(TreeView1->viewport(), event);
  forwarding_ = false;
  if (keeping_selection_) {
    selection->setCurrentIndex(kept_current_, QItemSelectionModel::NoUpdate);
    selection->select(kept_selection_, QItemSelectionModel::ClearAndSelect);
  }
  Select(at.x(), at.y());
}

void TForm1::TreeAfterPress(QEvent* event) {
  forwarding_ = true;
  QCoreApplication::sendEvent(TreeView1->viewport(), event);
  forwarding_ = false;
  QItemSelectionModel* selection = TreeView1->selectionModel();
  selection->setCurrentIndex(kept_current_, QItemSelectionModel::NoUpdate);
  selection->select(kept_selection_, QItemSelectionModel::ClearAndSelect);
  if (event->type() == QEvent::MouseButtonRelease) keeping_selection_ = false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Resize && Edit1 && watched == Edit1) {
    if (auto* clear = Edit1->findChild<QPushButton*>(QStringLiteral("Edit1Clear"))) {
      clear->move(Edit1->width() - clear->width() - 1, (Edit1->height() - clear->height()) / 2);
    }
  }
  if (type == QEvent::KeyPress && Edit1 && watched == Edit1 &&
      Edit1Key(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (press && !forwarding_ && TreeView1 && watched == TreeView1->viewport()) {
    TreePress(event);
    return true;
  }
  if ((type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) && keeping_selection_ &&
      !forwarding_ && TreeView1 && watched == TreeView1->viewport()) {
    // A move with no button held: the release went elsewhere (a message box the press opened
    // took it), and the press is over.
    if (type == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
      keeping_selection_ = false;
      return QMainWindow::eventFilter(watched, event);
    }
    TreeAfterPress(event);
    return true;
  }
  if (type == QEvent::MouseButtonDblClick && !forwarding_ && ListView1 &&
      watched == ListView1->viewport() &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // After the list has handled the double-click, so that the row clicked is the selection.
    forwarding_ = true;
    QCoreApplication::sendEvent(watched, event);
    forwarding_ = false;
    Play();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

namespace {

// The folder a drag carries: one local folder, its path as the picker gives it (no trailing "/",
// but "/" itself). Anything else, files or several entries, is not taken.
std::optional<std::string> DraggedFolder(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) return std::nullopt;
  std::string folder = mp3shelf::ToPath(url.toLocalFile());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFolder(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  std::optional<std::string> folder = DraggedFolder(event->mimeData());
  if (!folder) return;
  event->acceptProposedAction();
  // The scan starts once the drop has been answered, so that the program the folder came from
  // is not kept waiting for it.
  QMetaObject::invokeMethod(
      this,
      [this, folder = std::move(*folder)] {
        drop_dialogs_->dropped = folder;
        MP31Click();
        drop_dialogs_->dropped.reset();
      },
      Qt::QueuedConnection);
}

namespace {

// The path `argument` names, made absolute against the working folder as the picker and the open
// dialog give theirs: "." and ".." parts resolved by name, no trailing "/" (but "/" itself). The
// bytes stay the file system's.
std::string AbsolutePath(const std::string& argument) {
  std::string path = std::filesystem::absolute(argument).lexically_normal().native();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void TForm1::StartWith(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return;
  std::string folder, database;
  Run([&] {
    auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    if (arguments.size() > 1) {
      std::string all;
      for (const std::string& a : arguments) all += (all.empty() ? "" : " ") + quoted(a);
      throw ct::Error("Cannot open " + all +
                      ". One folder or one index database (*.index) at a time");
    }
    const std::string& argument = arguments.front();
    std::error_code error;
    const std::string path = argument.empty() ? std::string() : AbsolutePath(argument);
    const bool is_folder = !path.empty() && std::filesystem::is_directory(path, error);
    if (is_folder) {
      folder = path;
    } else if (const std::string name = std::filesystem::path(path).filename().native();
               name.size() > ct::kIndexSuffix.size() && name.ends_with(ct::kIndexSuffix)) {
      // Whether it is there and whole is the open's to say, as for a name typed into its dialog.
      database = path;
    } else if (path.empty() || !std::filesystem::exists(path, error)) {
      throw ct::Error("Cannot open " + quoted(argument) + ". No such file or directory");
    } else {
      throw ct::Error("Cannot open " + quoted(argument) +
                      ". Not a folder or an index database (*.index)");
    }
  });
  if (!folder.empty()) {
    drop_dialogs_->dropped = std::move(folder);
    MP31Click();
    drop_dialogs_->dropped.reset();
  } else if (!database.empty()) {
    drop_dialogs_->given_file = std::move(database);
    N2Click();
    drop_dialogs_->given_file.reset();
  }
}
