/*
 * Turns a path into a row of folder buttons and hides the outer ones when the width runs short.
 * setPath discards the old widgets, builds one crumb per ancestor and fits them, while a resize
 * repeats just the fitting. The crumbs hold plain pointers to widgets that the bar owns as their
 * parent, so the list has to be cleared whenever those widgets are deleted.
 */
#include "app/browserkit/BreadcrumbBar.h"

#include "app/browserkit/BrowserPaths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
const QString kFolderIconName = QStringLiteral("folder");
const QString kSeparator = QStringLiteral("›");
} // namespace

BreadcrumbBar::BreadcrumbBar(QString rootTitle, QWidget* parent)
    : QWidget(parent), m_rootTitle(std::move(rootTitle)), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The row's width comes from minimumSizeHint, not from every button.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->addStretch(1);
}

void BreadcrumbBar::setPath(const std::optional<QString>& path)
{
    // takeAt gives up the layout item but leaves its widget alive, so both are deleted. The
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_crumbs.clear();
    m_paths = path ? browserkit::paths::ancestry(*path) : QStringList();
    for (const QString& folder : std::as_const(m_paths)) {
        Crumb crumb;
        if (folder != m_paths.first()) {
            auto* separator = new QLabel(kSeparator, this);
            separator->setForegroundRole(QPalette::PlaceholderText);
            m_layout->addWidget(separator);
            crumb.separator = separator;
        }
        auto* button = new QToolButton(this);
        const bool root = folder == browserkit::paths::kRoot;
        button->setText(root ? m_rootTitle : browserkit::paths::nameOf(folder));
        button->setIcon(QIcon::fromTheme(kFolderIconName));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setToolTip(folder);
        // The folder is captured by value because the next setPath replaces m_paths.
        connect(button, &QToolButton::clicked, this, [this, folder] { emit folderClicked(folder); });
        m_layout->addWidget(button);
        crumb.button = button;
        m_crumbs.push_back(crumb);
    }
    m_layout->addStretch(1);
    fitCrumbs();
    // The minimum width follows the last crumb, so the parent layout has to ask for it again.
    updateGeometry();
}

int BreadcrumbBar::Crumb::width() const
{
    return button->sizeHint().width() + (separator ? separator->sizeHint().width() : 0);
}

void BreadcrumbBar::Crumb::setVisible(bool visible) const
{
    button->setVisible(visible);
    if (separator)
        separator->setVisible(visible);
}

QSize BreadcrumbBar::minimumSizeHint() const
{
    const int height = QWidget::minimumSizeHint().height();
    return m_crumbs.empty() ? QSize(0, height) : QSize(m_crumbs.back().width(), height);
}

void BreadcrumbBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCrumbs();
}

// The innermost folders say most: the outer ones are hidden first, the shown folder never.
void BreadcrumbBar::fitCrumbs()
{
    // The sum includes crumbs hidden earlier, so a wider bar brings them back. With widths 40, 60
    // and 50 in a bar of 115, the total 150 hides the first crumb, and the remaining 110 fits.
    int needed = 0;
    for (const Crumb& crumb : m_crumbs)
        needed += crumb.width();
    for (size_t index = 0; index < m_crumbs.size(); ++index) {
        const bool last = index + 1 == m_crumbs.size();
        const bool fits = last || needed <= width();
        m_crumbs[index].setVisible(fits);
        if (!fits)
            needed -= m_crumbs[index].width();
    }
}

QStringList BreadcrumbBar::shownPaths() const
{
    return m_paths;
}
