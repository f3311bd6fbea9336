#include "app/space/QVSpaceNeoStatus.h"

#include "app/space/SpaceActivityCell.h"

#include <QListView>
#include <QVBoxLayout>

QVSpaceNeoStatus::QVSpaceNeoStatus(SpaceOperationModel::RemoteSize remoteSize, QWidget* parent)
    : QWidget(parent), m_model(new SpaceOperationModel(std::move(remoteSize), this)), m_cell(new SpaceActivityCell(this))
{
    setObjectName(QStringLiteral("spacestatus"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_cell);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setUniformItemSizes(true);
    // Rows take the view's width (SpaceActivityCell), also once the vertical scroll bar takes its share.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAccessibleName(tr("Files being transferred"));
    layout->addWidget(m_view);
    m_activity.setInterval(kActivityStepMs);
    connect(&m_activity, &QTimer::timeout, this, [this] {
        m_cell->setPhase(m_cell->phase() + 1);
        m_view->viewport()->update();
    });
    connect(m_model, &SpaceOperationModel::elementsChanged, this, &QVSpaceNeoStatus::rowsChanged);
}

void QVSpaceNeoStatus::addOperationPath(const QString& path, const QString& fakePath, quint32 direction)
{
    m_model->addOperationPath(path, fakePath, direction);
}

void QVSpaceNeoStatus::removeOperationPath(const QString& path)
{
    m_model->removeOperationPath(path);
}

void QVSpaceNeoStatus::removeAllOperations()
{
    m_model->removeAllOperations();
}

void QVSpaceNeoStatus::rowsChanged()
{
    // Laid out at once rather than at the view's next delayed layout: the
    // rows change many times a second while files move.
    m_view->doItemsLayout();
    if (m_model->rowCount() > 0)
        m_activity.start();
    else
        m_activity.stop();
}
