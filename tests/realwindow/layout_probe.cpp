// Measures, in a twin of the window on the same display, where the real-window test must click:
// the window is built with scripted dialogs, scans FOLDER and builds the browse trees as the
// test does, and prints the places in window coordinates, one a line:
//   file X Y | search X Y | magnifier X Y | play X Y | fields X Y
//                  the centres of the menu-bar items "файл", "Поиск" and of the buttons: the
//                  magnifier, the green triangle, the red cross
//   expand X Y     the expanding arrow of a collapsed parent of NODE, outermost first; the
//                  places after it hold once the arrows have been pressed in this order
//   node X Y       inside the label of the tree node NODE
//   label X Y W H  that label, picture and text
//   rows X Y W H   the list's first two rows after the scan (of at least three tracks)
//   third X Y W H  the list's third row
// The tool-bar buttons carry no text and the menus no shortcut, so a place is all xdotool has;
// measuring it here keeps the test right whatever font and style the display gives.
// Usage: layout_probe FOLDER NODE
#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "Main/tform1.h"
#include "fakes/fakes.h"

namespace {

QModelIndex FindText(const QAbstractItemModel& model, const QString& text, const QModelIndex& in) {
  for (int row = 0; row < model.rowCount(in); ++row) {
    const QModelIndex index = model.index(row, 0, in);
    if (index.data().toString() == text) return index;
    const QModelIndex found = FindText(model, text, index);
    if (found.isValid()) return found;
  }
  return {};
}

void Print(const char* name, const QPoint& at) { std::printf("%s %d %d\n", name, at.x(), at.y()); }

void PrintRect(const char* name, QWidget* in, QWidget* window, const QRect& r) {
  const QPoint at = in->mapTo(window, r.topLeft());
  std::printf("%s %d %d %d %d\n", name, at.x(), at.y(), r.width(), r.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: layout_probe FOLDER NODE\n", stderr);
    return 2;
  }
  fakes::FakeDialogs dialogs;
  fakes::RecordingShell shell;
  dialogs.folder_answers.push_back(argv[1]);
  TForm1 form(&dialogs, shell);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form, 20000)) {
    std::fputs("layout_probe: the window never showed\n", stderr);
    return 1;
  }
  auto centre = [&form](QWidget* w, const QRect& r) { return w->mapTo(&form, r.center()); };

  QMenuBar* bar = form.menuBar();
  for (auto [name, menu] : {std::pair{"file", "N1"}, std::pair{"search", "N5"}}) {
    auto* m = form.findChild<QMenu*>(QString::fromLatin1(menu));
    Print(name, centre(bar, bar->actionGeometry(m->menuAction())));
  }
  for (auto [name, button] : {std::pair{"magnifier", "SpeedButton2"},
                              {"play", "SpeedButton3"},
                              {"fields", "SpeedButton1"}}) {
    auto* b = form.findChild<QToolButton*>(QString::fromLatin1(button));
    Print(name, centre(b, b->rect()));
  }

  form.MP31Click();
  form.SpeedButton2Click();
  auto* tree = form.findChild<QTreeView*>(QStringLiteral("TreeView1"));
  const QModelIndex node = FindText(*tree->model(), QString::fromUtf8(argv[2]), {});
  if (!node.isValid()) {
    std::fprintf(stderr, "layout_probe: no node \"%s\" in the tree\n", argv[2]);
    return 1;
  }
  QList<QModelIndex> parents;
  for (QModelIndex p = node.parent(); p.isValid(); p = p.parent()) parents.prepend(p);
  for (const QModelIndex& p : parents) {
    if (tree->isExpanded(p)) continue;
    const QRect item = tree->visualRect(p);
    Print("expand", tree->viewport()->mapTo(
                        &form, QPoint(item.left() - tree->indentation() / 2, item.center().y())));
    tree->expand(p);
  }
  QApplication::processEvents();
  const QRect item = tree->visualRect(node);
  if (!item.isValid() || !tree->viewport()->rect().contains(item.center())) {
    std::fprintf(stderr, "layout_probe: node \"%s\" is not shown\n", argv[2]);
    return 1;
  }
  // A little into the text, past the picture: the press must fall on the node's label.
  Print("node", tree->viewport()->mapTo(
                    &form, QPoint(item.left() + tree->iconSize().width() + 10, item.center().y())));
  const int text = tree->fontMetrics().horizontalAdvance(node.data().toString());
  PrintRect("label", tree->viewport(), &form,
            QRect(item.left(), item.top(), tree->iconSize().width() + 6 + text, item.height()));

  auto* list = form.findChild<QTableView*>(QStringLiteral("ListView1"));
  if (list->model()->rowCount() < 3) {
    std::fputs("layout_probe: FOLDER holds fewer than three tracks\n", stderr);
    return 1;
  }
  auto row = [list](int r) { return list->visualRect(list->model()->index(r, 0)); };
  PrintRect("rows", list->viewport(), &form, row(0).united(row(1)));
  PrintRect("third", list->viewport(), &form, row(2));
  return 0;
}
