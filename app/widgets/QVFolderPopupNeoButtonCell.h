#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QToolButton;

// A row cell of the folder list that adds rows: a plain button when there is
// at most one way to add, or a pull-down of the caller's choices when there
// are several. A chosen item goes to the caller's handler with the item and
// this cell.
class QVFolderPopupNeoButtonCell : public QWidget {
    Q_OBJECT
public:
    using Selector = std::function<void(QAction* item, QVFolderPopupNeoButtonCell* cell)>;

    explicit QVFolderPopupNeoButtonCell(QWidget* parent = nullptr);

    QToolButton* button() const { return m_button; }
    QToolButton* popupButton() const { return m_popupButton; }

    // Several items: a pull-down whose first entry is the untitled "add" item
    // its face shows, then the items in order. One item or none: the plain
    // button. The handler is kept either way; it runs only while `caller` lives.
    void setMenuItems(const QList<QAction*>& items, Selector selector, QObject* caller);
    void itemClickedWithSender(QAction* item);

private:
    QToolButton* m_button = nullptr;
    QToolButton* m_popupButton = nullptr;
    Selector _selector;
    QPointer<QObject> _caller;
};
