/*
 * Draws a grid cell by hand: the picture at the top, up to two lines of name, then one line of
 * size. cellSize() reserves the room and nameRect() places the name; painting and the inline
 * editor both use nameRect(), so the editor opens right over the name. All positions follow from
 * m_iconSize, so a view with a fixed grid size needs the new cellSize() after a change.
 */
#include "app/browserkit/IconItemDelegate.h"

#include "app/browserkit/FolderIconModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
constexpr int kMargin = 6;
constexpr int kNameLines = 2;
constexpr int kMinimumCellWidth = 96;
constexpr qreal kSizeFontScale = 0.85;
constexpr int kNamePadding = 3;
} // namespace

QSize IconItemDelegate::cellSize() const
{
    const QFontMetrics metrics(QApplication::font());
    const int width = std::max(kMinimumCellWidth, m_iconSize + 2 * kMargin);
    // Three text lines, two for the name and one for the size, and three margins: above the
    // picture, below it and at the bottom. An icon of 96 gives a cell of 108 by 114 plus the text
    // lines; an icon of 32 would need 44 and gets the minimum width of 96.
    return {width, m_iconSize + (kNameLines + 1) * metrics.height() + 3 * kMargin};
}

QSize IconItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return cellSize();
}

QRect IconItemDelegate::nameRect(const QRect& cell, const QFontMetrics& metrics) const
{
    // Half a margin stays free at each side, so a cell 108 wide leaves 102 for the name.
    return {cell.left() + kMargin / 2, cell.top() + kMargin + m_iconSize + kMargin, cell.width() - kMargin,
            kNameLines * metrics.height()};
}

void IconItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // With text and icon emptied the style draws just the item's background panel; both are drawn
    // by hand below.
    opt.text.clear();
    opt.icon = QIcon();
    // The style would highlight the text it draws, and this cell draws its
    // own: the name is highlighted below, as file managers do.
    opt.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const QRect cell = option.rect;
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(cell.left() + (cell.width() - m_iconSize) / 2, cell.top() + kMargin, m_iconSize, m_iconSize);
    // A theme that has the icon only small gets it scaled up, so every cell shows the chosen size.
    QPixmap picture = icon.pixmap(iconRect.size(), painter->device()->devicePixelRatioF(),
                                  option.state & QStyle::State_Selected ? QIcon::Selected : QIcon::Normal);
    // The comparison ignores the pixel ratio, the scaling includes it: at ratio 2 an icon of 96 is
    // scaled to 192 device pixels.
    if (!picture.isNull() && picture.deviceIndependentSize().width() < m_iconSize)
        picture = picture.scaled(iconRect.size() * picture.devicePixelRatio(), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    const QSize pictureSize = picture.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(iconRect.left() + (iconRect.width() - pictureSize.width()) / 2,
                              iconRect.top() + (iconRect.height() - pictureSize.height()) / 2, pictureSize.width(),
                              pictureSize.height()),
                        picture);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    const QFontMetrics metrics(option.font);
    const QRect nameArea = nameRect(cell, metrics);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Elides against both lines together, 204 for an area of 102, less one average character
    // because wrapping can leave a gap at a line's end. Eliding in the middle keeps the start of
    // the name and its extension.
    QString shown = metrics.elidedText(name, Qt::ElideMiddle, nameArea.width() * kNameLines - metrics.averageCharWidth());
    constexpr int kNameFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere;
    if (selected) {
        // Measured with the flags and text used for drawing, so the highlight hugs the wrapped
        // lines instead of filling the name area.
        const QRect behind = metrics.boundingRect(nameArea, kNameFlags, shown).adjusted(-kNamePadding, 0, kNamePadding, 0);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Active, QPalette::Highlight));
        painter->drawRoundedRect(behind, kNamePadding, kNamePadding);
    }
    painter->setPen(option.palette.color(QPalette::Active, textRole));
    painter->setFont(option.font);
    painter->drawText(nameArea, kNameFlags, shown);

    if (!index.data(FolderIconModel::HideSizeRole).toBool()) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * kSizeFontScale);
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::Disabled, textRole));
        const QRect sizeArea(nameArea.left(), nameArea.bottom(), nameArea.width(), metrics.height());
        painter->drawText(sizeArea, Qt::AlignHCenter | Qt::AlignTop,
                          index.data(FolderIconModel::SizeTextRole).toString());
    }
    painter->restore();
}

void IconItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    Q_UNUSED(index)
    const QFontMetrics metrics(option.font);
    const QRect area = nameRect(option.rect, metrics);
    // The editor starts where the name does but takes its own preferred height, not that of two
    // lines.
    editor->setGeometry(area.left(), area.top(), area.width(), editor->sizeHint().height());
}
