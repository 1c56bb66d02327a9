#include "Main/track_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

namespace mp3shelf {

namespace {

// Whether `style` draws an item view's cell as the common style does (background, icon, text in
// its rectangle less the focus frame's margin, focus frame), so that the text may be drawn apart
// from the rest. Other styles, and a style sheet's, may draw cells their own way.
bool CommonCells(const QStyle& style, const QWidget* widget) {
  if (widget != nullptr && !widget->styleSheet().isEmpty()) return false;
  if (qApp != nullptr && !qApp->styleSheet().isEmpty()) return false;
  const QString name = style.name();
  return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

// Whether the cell has nothing beside its background, icon and one line of text.
bool PlainCell(const QStyleOptionViewItem& cell) {
  constexpr QStyle::State kOwnDrawing = QStyle::State_HasFocus | QStyle::State_Editing;
  constexpr QStyleOptionViewItem::ViewItemFeatures kOwnLayout =
      QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator;
  return !(cell.state & kOwnDrawing) && !(cell.features & kOwnLayout) &&
         (cell.features & QStyleOptionViewItem::HasDisplay) && !cell.text.isEmpty() &&
         cell.direction == Qt::LeftToRight && cell.decorationPosition == QStyleOptionViewItem::Left;
}

}  // namespace

void TrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  if (!PlainCell(cell) || !CommonCells(*style, widget)) {
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }

  // Without its text the style places the cell's parts as it does with it: the text takes what
  // the icon leaves, whatever its length.
  const QString text = cell.text;
  cell.text.clear();
  cell.features &= ~QStyleOptionViewItem::HasDisplay;
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget)
                         .adjusted(margin, 0, -margin, 0);

  // The text laid out as the style lays it out to draw it: one line as wide as the area.
  QTextOption layout_option;
  layout_option.setWrapMode(QTextOption::ManualWrap);
  layout_option.setTextDirection(cell.direction);
  layout_option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
  QTextLayout layout(text, cell.font);
  layout.setTextOption(layout_option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  bool one_line = line.isValid();
  if (one_line) {
    line.setLineWidth(area.width());
    line.setPosition(QPointF(0, 0));
    one_line = !layout.createLine().isValid();
  }
  layout.endLayout();
  if (!one_line || line.naturalTextWidth() > area.width()) {
    // Elided, or more than one line (a line separator in the text): the style's own way.
    cell.text = text;
    cell.features |= QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }

  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  painter->save();
  if (painter->hasClipping()) {
    painter->setClipRect(cell.rect, Qt::IntersectClip);
  } else {
    painter->setClipRect(cell.rect);
  }
  QPalette::ColorGroup group =
      (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
  painter->setPen(cell.palette.color(
      group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  // Placed in the area by the alignment, at the height of the layout's whole pixels.
  const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment,
                                           layout.boundingRect().size().toSize(), area);
  layout.draw(painter, QPointF(area.x(), placed.top()));
  painter->restore();
}

}  // namespace mp3shelf
