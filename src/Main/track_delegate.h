#pragma once

#include <QStyledItemDelegate>

namespace mp3shelf {

// The cells of the track list, drawn as the item delegate draws them, with the text of a cell
// that fits its column laid out once: the style lays a cell's text out four times (three to place
// the cell's parts, one more to see whether it must be elided) before it draws it. That was most
// of a paint of the list, which every keystroke in the search field asks for. A text that does
// not fit (elided), the focused cell, and a cell or a style that the shortcut does not know are
// drawn wholly by the style.
class TrackDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace mp3shelf
