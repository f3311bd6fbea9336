/*
 * Prepares each row's style option as usual, then, if the view's base colour has a lightness below
 * 128, replaces the window colour in that option's own palette.
 */
#include "app/backup/SelectionItemDelegate.h"

namespace {

constexpr int kMidLightness = 128;
constexpr int kOutlineLightening = 200;

} // namespace

void SelectionItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    QPalette& palette = option->palette;
    if (palette.color(QPalette::Base).lightness() >= kMidLightness)
        return;
    // A factor of 200 doubles the colour's brightness: a value of 60 becomes 120.
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid).lighter(kOutlineLightening));
}
