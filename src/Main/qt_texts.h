#pragma once

class QTranslator;

namespace mp3shelf {

// Loads Qt's own Russian texts (the buttons of dialogs and message boxes, the file dialogs and
// the folder picker, context menus) into `translator` from Qt's translations folder. False when
// they are not installed there; Qt's texts then stay English.
bool LoadQtRussian(QTranslator& translator);

}  // namespace mp3shelf
