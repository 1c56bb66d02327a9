// The form's controls: their names, texts, order and the properties the commands rely on.
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "Main/qt_tree.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// What a menu entry is compared by. The defaulted equality lets whole vectors of items be checked
// in one EXPECT_EQ, order included.
struct Item {
  QString name, text;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const QList<QAction*>& actions) {
  std::vector<Item> items;
  for (QAction* a : actions) items.push_back(Item{a->objectName(), a->text()});
  return items;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Item;
// without it a failed comparison would print raw bytes instead of names and captions.
void PrintTo(const Item& item, std::ostream* os) {
  *os << item.name.toStdString() << " \"" << item.text.toStdString() << "\"";
}

TEST_F(WindowTest, MenusHoldTheirItemsInOrder) {
  // The first two entries have no object name because N1 and N5 name the QMenu objects, not the
  // actions that open them.
  const std::vector<Item> bar = {{"", "файл"}, {"", "Поиск"}, {"N6", "Очистить список"}};
  EXPECT_EQ(Items(form->menuBar()->actions()), bar);
  EXPECT_EQ(Action("N6")->menu(), nullptr) << "a command on the menu bar itself";
  EXPECT_EQ(Items(Control<QMenu>("N1")->actions()),
            (std::vector<Item>{{"N2", "Открыть"}, {"N3", "Сохранить"}, {"N4", "Выход"}}));
  EXPECT_EQ(Items(Control<QMenu>("N5")->actions()),
            (std::vector<Item>{{"MP31", "Искать MP3"},
                               {"ReadId3v2", "Читать ID3v2, если нет тега ID3v1"},
                               {"", "Кодировка тегов"}}));

  const QList<QAction*> popup = Control<QMenu>("PopupMenu1")->actions();
  EXPECT_EQ(Items(popup),
            (std::vector<Item>{
                {"vbccb1", "Воспроизвести"}, {"N7", "Добавить"}, {"N9", ""}, {"N8", "Удалить"}}));
  // Guards the indexing of popup[2] below.
  ASSERT_EQ(popup.size(), 4);
  EXPECT_TRUE(popup[2]->isSeparator());
  EXPECT_FALSE(popup[2]->isEnabled());
}

TEST_F(WindowTest, ToolBarHoldsPanelsButtonsAndSeparatorsInOrder) {
  auto* bar = Control<QToolBar>("ToolBar1");
  ASSERT_NE(bar, nullptr);
  QStringList order;
  for (QAction* a : bar->actions()) {
    // A separator carries its name on the action itself, but for a panel or button the name is on
    // the widget placed in the bar, which has to be looked up through its action.
    order << (a->isSeparator() ? a->objectName() : bar->widgetForAction(a)->objectName());
  }
  EXPECT_EQ(order, QStringList({"Panel1", "ToolButton4", "Panel2", "ToolButton3", "Panel4",
                                "ToolButton1", "ToolButton2", "Panel3", "SpeedButton2", "Bevel1"}));

  const struct {
    const char* panel;
    int width;
    QStringList buttons;  // left to right
  } kPanels[] = {
      {"Panel1", 55, {"SpeedButton5", "SpeedButton6"}},
      {"Panel2", 78, {"SpeedButton1", "SpeedButton7", "SpeedButton8"}},
      {"Panel4", 79, {"SpeedButton3", "SpeedButton4", "SpeedButton9"}},
      {"Panel3", 80, {}},
  };
  for (const auto& p : kPanels) {
    SCOPED_TRACE(p.panel);
    auto* panel = Control<QFrame>(p.panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), p.width);
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
    QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
    // findChildren gives no left-to-right order, so the buttons are sorted by position before
    // their names are compared.
    std::sort(buttons.begin(), buttons.end(),
              [](QToolButton* a, QToolButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (QToolButton* b : buttons) {
      names << b->objectName();
      // QRect::right() is the last pixel inside, x + width - 1. In Panel1, 55 wide, a button may
      // therefore reach pixel 54 at most.
      EXPECT_LE(b->geometry().right(), panel->width() - 1) << b->objectName().toStdString();
    }
    EXPECT_EQ(names, p.buttons);
  }

  // Searches the whole form recursively, so buttons inside the panels are covered as well as the
  // one placed directly in the bar.
  for (QToolButton* b : form->findChildren<QToolButton*>(QRegularExpression("^SpeedButton"))) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << "the play buttons must see where the focus was";
    EXPECT_FALSE(b->icon().pixmap(16, 16).isNull());
    EXPECT_TRUE(b->toolTip().isEmpty()) << "hints are switched off";
  }
  EXPECT_TRUE(Control<QToolButton>("SpeedButton2")->autoRaise());
  EXPECT_EQ(Control<QToolButton>("SpeedButton2")->size(), QSize(25, 28));
}

// Each tool-bar button runs its own command: SpeedButton5 "Открыть", SpeedButton6 "Сохранить"
// (both cancelled here), SpeedButton1 the field trees, which at start find no " genere" file.
TEST_F(WindowTest, ToolBarButtonsRunTheirCommands) {
  const struct {
    const char* button;
    std::vector<std::string> open_filters, save_filters;
    QString box;
  } kButtons[] = {
      {"SpeedButton5", {"База данных MP3 |*.index"}, {}, ""},
      {"SpeedButton6", {}, {"MP3 архив|*.index"}, ""},
      {"SpeedButton1", {}, {}, "Cannot open file \" genere\". No such file or directory"},
  };
  for (const auto& b : kButtons) {
    SCOPED_TRACE(b.button);
    // The fake dialogs live as long as the test and collect filters from every click, so they are
    // emptied to let each row see its own click only.
    dialogs.open_filters.clear();
    dialogs.save_filters.clear();
    // Made anew for each row, before the click, so that boxes[0] is a box this button raised.
    BoxWatcher watcher;
    Control<QToolButton>(b.button)->click();
    EXPECT_EQ(dialogs.open_filters, b.open_filters);
    EXPECT_EQ(dialogs.save_filters, b.save_filters);
    EXPECT_EQ(watcher.boxes.empty() ? QString() : watcher.boxes[0].text, b.box);
    EXPECT_FALSE(form->tree().FirstNode()) << "no browse tree was built";
  }
}

TEST_F(WindowTest, ClientAreaHasTreeListProgressAndStatusBars) {
  form->show();
  // Lets Qt finish showing and laying out the window; the sizes read below are settled only after
  // that.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), "Form1");
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->size(), QSize(606, 482));

  auto* tree = Control<QTreeView>("TreeView1");
  auto* splitter = Control<QSplitter>("Splitter1");
  ASSERT_TRUE(tree && splitter);
  EXPECT_EQ(splitter->widget(0), tree);
  EXPECT_EQ(splitter->widget(1), List());
  EXPECT_EQ(splitter->sizes().value(0), 193);
  EXPECT_EQ(tree->indentation(), 19);
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);

  QTableView* list = List();
  QHeaderView* header = list->horizontalHeader();
  const struct {
    QString title;
    int width;
  } kColumns[] = {
      {"Композиция", 200}, {"Артист", 200}, {"Альбом", 81}, {"Жанр", 80}, {"Путь", 500}};
  // The loop indexes both the model and kColumns up to 4, so the count has to be right first.
  ASSERT_EQ(list->model()->columnCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), kColumns[i].title);
    EXPECT_EQ(header->sectionSize(i), kColumns[i].width) << i;
  }
  // Clicks on the header must still be reported although Qt's own sorting is off: with it on, the
  // view would sort the model itself on each click.
  EXPECT_TRUE(header->sectionsClickable());
  EXPECT_FALSE(list->isSortingEnabled()) << "the window sorts by its own order";
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  // With this policy the view emits customContextMenuRequested instead of handling the event,
  // which leaves the popup to the window.
  EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);

  auto* progress = Control<QProgressBar>("ProgressBar1");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->height(), 9);
  EXPECT_FALSE(progress->isTextVisible());

  auto* status = Control<QStatusBar>("StatusBar1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->height(), 20);
  // Direct children only, so a label nested deeper in the bar is not taken for a panel.
  const QList<QLabel*> panels = status->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels[0]->width(), 50);
  EXPECT_TRUE(panels[0]->text().isEmpty());
}

// The image list's pictures: 16 by 16, black and grey on a transparent ground, every one drawn.
TEST_F(WindowTest, ImageListPicturesAreGreyOnTransparent) {
  ASSERT_EQ(form->image_list().size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Converted to plain ARGB so that alpha and colour can be read the same way whatever format
    // the pixmap had.
    const QImage image =
        form->image_list()[i].pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // QIcon may return a pixmap of another size than asked for, and the loops below read every
    // pixel up to 15, 15.
    ASSERT_EQ(image.size(), QSize(16, 16));
    int transparent = 0, drawn = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QColor c = image.pixelColor(x, y);
        // The colour of a fully transparent pixel is never seen, so it is not checked.
        if (c.alpha() == 0) {
          ++transparent;
          continue;
        }
        ++drawn;
        EXPECT_EQ(c.alpha(), 255) << x << "," << y << " crisp, not blended";
        EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        EXPECT_LT(c.red(), 255) << x << "," << y << " black or grey, not white";
      }
    }
    // The two counts rule out a picture that fills its whole square and one that is blank or
    // nearly so: more than 20 of the 256 pixels must be drawn.
    EXPECT_GT(transparent, 0);
    EXPECT_GT(drawn, 20);
  }
  // Each row of the list shows picture 0 in front of its caption.
  FillTitles({"x"});
  // The decoration is read from the model, which needs the row filled in just above.
  const QIcon shown = qvariant_cast<QIcon>(List()->model()->index(0, 0).data(Qt::DecorationRole));
  // Equal cache keys mean the row shares the very icon in the image list, not one that merely
  // looks the same.
  EXPECT_EQ(shown.cacheKey(), form->image_list()[0].cacheKey());
}

}  // namespace
}  // namespace window_test
