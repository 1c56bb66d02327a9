// A folder dropped on the window: scanned as if it had been chosen in "Искать MP3", without the
// picker; whatever else is dragged in is refused.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include "CT/catalog/tag_list.h"
#include "window_fixture.h"

namespace window_test {
namespace {

class DropTest : public WindowTest {
 protected:
  DropTest() {
    a_ = folder_a.AddTrack("a.mp3", {"Песня", "Группа", "Альбом", 17});
    b_ = folder_a.AddTrack("sub/b.mp3", {"Second", "Artist", "Album", 255});
    c_ = folder_b.AddTrack("c.mp3", {"Третья", "", "", 0});
  }

  // Drags `urls` (or, when empty, plain text) onto the middle of the window as the desktop
  // does, and drops them there when the window takes the drag; then lets the window work off
  // what the drop started. Returns whether the window took the drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    if (urls.isEmpty()) {
      data.setText("/tmp");
    } else {
      data.setUrls(urls);
    }
    const QPoint at = form->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    const bool taken = enter.isAccepted();
    // A drop the window refused to enter is still delivered here, to show that it does nothing.
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(drop.isAccepted(), taken);
    QCoreApplication::processEvents();
    return taken;
  }
  static QUrl Local(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
  }

  TempTree folder_a, folder_b;
  std::string a_, b_, c_;
};

TEST_F(DropTest, DroppedFolderIsScannedAsIfPickedAndAddsBelow) {
  dialogs.folder_answers.push_back(folder_b.root());  // for the menu's scan at the end
  ASSERT_TRUE(Drop({Local(folder_a.root() + "/")}));
  EXPECT_EQ(dialogs.picker_title, "") << "a drop opens no picker";
  EXPECT_EQ(Column(0), QStringList({"Песня", "Second"}));
  EXPECT_EQ(Column(4), QStringList({QString::fromStdString(a_), QString::fromStdString(b_)}))
      << "paths as the picker's folder gives them, one \"/\" after the folder";
  EXPECT_EQ(ct::ProgressTotal, 2);

  ASSERT_TRUE(Drop({Local(folder_b.root())}));
  EXPECT_EQ(Column(0), QStringList({"Песня", "Second", "Третья"}));
  EXPECT_EQ(ct::RecordCount(ct::Catalog), 1u) << "the catalogue holds the dropped folder only";

  Action("MP31")->trigger();
  EXPECT_EQ(dialogs.picker_title, "Выберите каталог для поиска MP3")
      << "after a drop the menu asks the picker again";
  EXPECT_EQ(Column(0).size(), 4);
}

TEST_F(DropTest, DragsOtherThanOneLocalFolderAreRefused) {
  const struct {
    const char* name;
    QList<QUrl> urls;
  } kDrags[] = {
      {"a file", {Local(a_)}},
      {"two folders", {Local(folder_a.root()), Local(folder_b.root())}},
      {"a folder that is gone", {Local(folder_a.root() + "/gone")}},
      {"a remote folder", {QUrl("sftp://host/music/")}},
      {"text, no URL", {}},
  };
  for (const auto& c : kDrags) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Drop(c.urls));
    EXPECT_EQ(List()->model()->rowCount(), 0);
    EXPECT_EQ(ct::Catalog.First, nullptr);
  }
}

// The desktop hands a drop to the widget under the pointer, or to the first parent that takes
// drops: the tree and the list must leave it to the window.
TEST_F(DropTest, ViewsLeaveDropsToTheWindow) {
  EXPECT_TRUE(form->acceptDrops());
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(List()), Control<QAbstractItemView>("TreeView1")}) {
    EXPECT_FALSE(view->acceptDrops()) << view->objectName().toStdString();
    EXPECT_FALSE(view->viewport()->acceptDrops()) << view->objectName().toStdString();
  }
}

}  // namespace
}  // namespace window_test
