// mp3shelf: the window over the catalogue's commands.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Main/tform1.h"
#include "platform/desktop_shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The window speaks Russian, so Qt's own texts (dialog buttons, context menus) do too.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_texts);
  }
  ct::DesktopShell shell;
  TForm1 Form1(nullptr, shell);
  Form1.show();
  return QApplication::exec();
}
