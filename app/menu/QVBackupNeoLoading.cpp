/*
 * Shows texts in a read-only list view whose string list model is the only store: adding reads the
 * list out, checks it and writes it back, and both queries ask the model.
 */
#include "app/menu/QVBackupNeoLoading.h"

#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

QVBackupNeoLoading::QVBackupNeoLoading(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_elements = new QStringListModel(this);
    m_tableView = new QListView(this);
    m_tableView->setModel(m_elements);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView);
}

void QVBackupNeoLoading::addElement(const QString& element)
{
    QStringList list = m_elements->stringList();
    if (list.contains(element))
        return;
    // Writing the list back resets the model, which clears the view's selection; a duplicate
    // returned above and leaves it alone.
    list.append(element);
    m_elements->setStringList(list);
}

void QVBackupNeoLoading::removeAllElements()
{
    m_elements->setStringList({});
}

QStringList QVBackupNeoLoading::elements() const
{
    return m_elements->stringList();
}

int QVBackupNeoLoading::numberOfRows() const
{
    return m_elements->rowCount();
}
