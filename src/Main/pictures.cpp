/*
 * Builds the icons of the track list and the tool bar from XPM text compiled into the program, so
 * no picture file is read at run time. Both entry points go through one helper and make new icons
 * on each call.
 */
#include "Main/pictures.h"

// The pictures are drawn pixel by pixel as XPM text, so that they stay sharp at 16 by 16.
#include "Main/icons/disc.xpm"
#include "Main/icons/docs_folder.xpm"
#include "Main/icons/floppy.xpm"
#include "Main/icons/folder_arrow.xpm"
#include "Main/icons/green_floppy.xpm"
#include "Main/icons/magnifier.xpm"
#include "Main/icons/note.xpm"
#include "Main/icons/open_folder.xpm"
#include "Main/icons/play.xpm"
#include "Main/icons/plus.xpm"
#include "Main/icons/red_cross.xpm"
#include "Main/icons/smile.xpm"
#include "Main/icons/speaker.xpm"

namespace mp3shelf {

namespace {

// The one pixmap is set for both modes because Qt would otherwise derive the selected picture from
// the normal one by tinting it, and a selected row's picture would change colour.
QIcon IconOf(const char* const* xpm) {
  QIcon icon;
  const QPixmap pixmap(xpm);
  icon.addPixmap(pixmap, QIcon::Normal);
  icon.addPixmap(pixmap, QIcon::Selected);
  return icon;
}

}  // namespace

QList<QIcon> ImageList() {
  return {IconOf(speaker_xpm), IconOf(note_xpm), IconOf(smile_xpm), IconOf(disc_xpm)};
}

QIcon ButtonIcon(ButtonPicture picture) {
  switch (picture) {
    case ButtonPicture::kOpenFolder:
      return IconOf(open_folder_xpm);
    case ButtonPicture::kFloppy:
      return IconOf(floppy_xpm);
    case ButtonPicture::kRedCross:
      return IconOf(red_cross_xpm);
    case ButtonPicture::kDocumentsOverFolder:
      return IconOf(docs_folder_xpm);
    case ButtonPicture::kFolderWithArrow:
      return IconOf(folder_arrow_xpm);
    case ButtonPicture::kPlay:
      return IconOf(play_xpm);
    case ButtonPicture::kPlus:
      return IconOf(plus_xpm);
    case ButtonPicture::kGreenFloppy:
      return IconOf(green_floppy_xpm);
    case ButtonPicture::kMagnifier:
      return IconOf(magnifier_xpm);
  }
  // Reached only by a value outside the enumerators, which gives a null icon.
  return {};
}

}  // namespace mp3shelf
