/*
 * Builds a label whose font is its inherited one, bold and 1.4 times larger: 10 points become 14.
 */
#include "clone/app/PageTitle.h"

#include <QLabel>

namespace qvclone::app {

namespace {

constexpr double kTitleScale = 1.4;

} // namespace

QLabel* makePageTitle(QWidget* parent)
{
    auto* title = new QLabel(parent);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * kTitleScale);
    title->setFont(font);
    return title;
}

} // namespace qvclone::app
