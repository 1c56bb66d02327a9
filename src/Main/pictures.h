#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace mp3shelf {

// The pictures of the image list, 16 by 16, black and grey on a transparent ground, in their
// order: 0 a loudspeaker, 1 a musical note, 2 a smiling face, 3 a compact disc.
QList<QIcon> ImageList();

// The pictures of the tool-bar buttons, 16 by 16.
enum class ButtonPicture {
  kOpenFolder,
  kFloppy,
  kRedCross,
  kDocumentsOverFolder,
  kFolderWithArrow,
  kPlay,
  kPlus,
  kGreenFloppy,
  kMagnifier,
};
QIcon ButtonIcon(ButtonPicture picture);

}  // namespace mp3shelf
