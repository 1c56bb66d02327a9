// Qt's own texts in Russian: the translation that the program loads is installed, and the
// buttons of message boxes and the labels of the file dialogs and the folder picker take it.
#include "Main/qt_texts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "window_fixture.h"

namespace window_test {
namespace {

class QtTextsTest : public ::testing::Test {
 protected:
  QtTextsTest() {
    loaded_ = mp3shelf::LoadQtRussian(translator_);
    if (loaded_) QApplication::installTranslator(&translator_);
  }
  ~QtTextsTest() override { QApplication::removeTranslator(&translator_); }

  bool loaded_ = false;
  QTranslator translator_;
};

TEST_F(QtTextsTest, RussianTranslationLoadsAndTranslatesDialogs) {
  ASSERT_TRUE(loaded_) << "no qtbase_ru in "
                       << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                       << ": scripts/setup.sh installs qt6-translations-l10n";
  EXPECT_TRUE(translator_.language().startsWith("ru")) << translator_.language().toStdString();

  QMessageBox box(QMessageBox::Question, "t", "x",
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  const struct {
    QMessageBox::StandardButton button;
    const char* want;
  } kButtons[] = {
      {QMessageBox::Cancel, "Отмена"},
      {QMessageBox::Yes, "&Да"},
      {QMessageBox::No, "&Нет"},
  };
  for (const auto& c : kButtons) {
    EXPECT_EQ(box.button(c.button)->text(), QString::fromUtf8(c.want));
  }

  // The folder picker is a file dialog in folder mode, drawn by Qt itself.
  QFileDialog picker(nullptr, "t");
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setFileMode(QFileDialog::Directory);
  picker.setOption(QFileDialog::ShowDirsOnly);
  auto* look_in = picker.findChild<QLabel*>("lookInLabel");
  ASSERT_NE(look_in, nullptr);
  EXPECT_EQ(look_in->text(), "Перейти к:");
  auto* buttons = picker.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), "&Выбрать");
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Отмена");
}

}  // namespace
}  // namespace window_test
