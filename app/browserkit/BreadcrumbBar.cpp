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
    m_layout->addStretch(1);
}

void BreadcrumbBar::setPath(const std::optional<QString>& path)
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_paths = path ? browserkit::paths::ancestry(*path) : QStringList();
    for (const QString& folder : std::as_const(m_paths)) {
        if (folder != m_paths.first()) {
            auto* separator = new QLabel(kSeparator, this);
            separator->setForegroundRole(QPalette::PlaceholderText);
            m_layout->addWidget(separator);
        }
        auto* button = new QToolButton(this);
        const bool root = folder == browserkit::paths::kRoot;
        button->setText(root ? m_rootTitle : browserkit::paths::nameOf(folder));
        button->setIcon(QIcon::fromTheme(kFolderIconName));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setToolTip(folder);
        connect(button, &QToolButton::clicked, this, [this, folder] { emit folderClicked(folder); });
        m_layout->addWidget(button);
    }
    m_layout->addStretch(1);
}

QStringList BreadcrumbBar::shownPaths() const
{
    return m_paths;
}
