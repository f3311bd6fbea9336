/*
 * Keeps two buttons in one row and shows the one that fits the number of items. setMenuItems()
 * builds the menu, picks the button and stores the handler; a triggered item then passes through
 * itemClickedWithSender() to that handler.
 */
#include "app/widgets/QVFolderPopupNeoButtonCell.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

const QString kAddImage = QStringLiteral(":/widgets/add.svg");

QToolButton* addButton()
{
    auto* button = new QToolButton;
    button->setIcon(QIcon(kAddImage));
    button->setAutoRaise(true);
    return button;
}

} // namespace

QVFolderPopupNeoButtonCell::QVFolderPopupNeoButtonCell(QWidget* parent) : QWidget(parent)
{
    m_button = addButton();
    m_popupButton = addButton();
    m_popupButton->setPopupMode(QToolButton::InstantPopup);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_popupButton);
    layout->addStretch();
    m_button->hide();
}

void QVFolderPopupNeoButtonCell::setMenuItems(const QList<QAction*>& items, Selector selector, QObject* caller)
{
    if (items.size() > 1) {
        auto* menu = new QMenu(m_popupButton);
        // The pull-down's face: the button shows it, the open menu does not.
        QAction* face = menu->addAction(QIcon(kAddImage), QString());
        face->setVisible(false);
        for (QAction* item : items) {
            // The same items may come back in a later call. Unless this cell's earlier connection
            // is dropped first, one trigger would run the handler twice.
            disconnect(item, &QAction::triggered, this, nullptr);
            connect(item, &QAction::triggered, this, [this, item] { itemClickedWithSender(item); });
            menu->addAction(item);
        }
        // The menu lists the items without owning them, so deleting the old menu leaves them
        // usable in the new one.
        delete m_popupButton->menu();
        m_popupButton->setMenu(menu);
        m_button->hide();
        m_popupButton->show();
    } else {
        m_button->show();
        m_popupButton->hide();
    }
    _caller = caller;
    _selector = std::move(selector);
}

void QVFolderPopupNeoButtonCell::itemClickedWithSender(QAction* item)
{
    // The QPointer turns null once the caller is destroyed, and calling an empty std::function
    // would throw.
    if (_caller && _selector)
        _selector(item, this);
}
