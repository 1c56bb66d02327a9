#include "Main/qt_texts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mp3shelf {

bool LoadQtRussian(QTranslator& translator) {
  // The window speaks Russian whatever the user's locale, so Qt's texts are Russian always.
  return translator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace mp3shelf
