// mp3shelf: the window over the catalogue's commands.
#include <QApplication>
#include <QIcon>
#include <QTranslator>
#include <string>
#include <vector>

#include "Main/qt_texts.h"
#include "Main/tag_settings.h"
#include "Main/tform1.h"
#include "platform/desktop_shell.h"
#include "platform/large_blocks.h"
#include "platform/posix_machine.h"

int main(int argc, char** argv) {
  // A write whose reader has gone is an error with its message in the error box, not the end
  // of the window.
  platform::IgnoreBrokenPipes();
  // The catalogue's blocks of records and texts in huge pages where the kernel gives them.
  std::pmr::set_default_resource(platform::LargeBlockMemory());
  QApplication app(argc, argv);
  // The desktop entry and the icon that an installed program has, so that the desktop shows the
  // window under its own name and picture.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.mp3shelf.mp3shelf"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.mp3shelf.mp3shelf")));
  // The window speaks Russian, so Qt's own texts (dialog buttons, context menus) do too.
  QTranslator qt_texts;
  if (mp3shelf::LoadQtRussian(qt_texts)) QApplication::installTranslator(&qt_texts);
  // The tag settings the user chose last time, from the configuration folder.
  mp3shelf::LoadTagSettings();
  // What is left after Qt has taken its own options: a folder or a database to start with.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  ct::DesktopShell shell;
  TForm1 Form1(nullptr, shell);
  Form1.show();
  // Once the window is up, as a dropped folder is, so that it paints while the scan runs.
  QMetaObject::invokeMethod(
      &Form1, [&Form1, &arguments] { Form1.StartWith(arguments); }, Qt::QueuedConnection);
  return QApplication::exec();
}
