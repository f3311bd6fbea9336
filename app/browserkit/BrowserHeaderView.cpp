/*
 * Configures a horizontal header that reacts to clicks, shows the sort arrow and doesn't stretch
 * its last column.
 */
#include "app/browserkit/BrowserHeaderView.h"

BrowserHeaderView::BrowserHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setStretchLastSection(false);
}
