/*
 * Shows one folder as icons and keeps the back and forward history for it. A click on a step
 * button moves the history first and then emits rootPathChanged; the grid itself changes when the
 * owner answers with loadPath. loadPath records a visit unless m_stepping says that the call
 * answers a step. Removals and renames pass through the history as well as the model, so the
 * buttons never lead to a path that has gone.
 */
#include "restore/QRBrowseViewController.h"

#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconBrowserView.h"
#include "restore/QRNeoTreeViewController.h"

#include "core/snapshot/DirSnapshot.h"

#include <QToolButton>
#include <QVBoxLayout>

QRBrowseViewController::QRBrowseViewController(BrowserIconSource* icons, QWidget* parent)
    : QWidget(parent),
      m_model(new FolderIconModel({}, icons, this)),
      m_view(new IconBrowserView(m_model, QRNeoTreeViewController::kRootTitle, this)),
      m_buttonPrevious(makeStepButton(QStringLiteral("go-previous"), QStyle::SP_ArrowBack, tr("Back"), QKeySequence::Back,
                                      &QRBrowseHistory::back)),
      m_buttonNext(makeStepButton(QStringLiteral("go-next"), QStyle::SP_ArrowForward, tr("Forward"), QKeySequence::Forward,
                                  &QRBrowseHistory::forward))
{
    m_model->setNamesEditable(false);
    m_view->addLeadingControl(m_buttonPrevious);
    m_view->addLeadingControl(m_buttonNext);
    // Reads both buttons, so it has to wait until the initializer list has made them.
    updateStepButtons();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &IconBrowserView::folderRequested, this, &QRBrowseViewController::rootPathChanged);
    connect(m_view, &IconBrowserView::iconSizeChosen, this, &QRBrowseViewController::iconSizeChosen);
    connect(m_view, &IconBrowserView::menuRequested, this, &QRBrowseViewController::menuRequested);
}

void QRBrowseViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // The view keeps its own reference, from which addItemAtPath and renameItemAtPath read
    // attributes; hence the copy before the move.
    m_snapshot = snapshot;
    m_model->setSnapshot(std::move(snapshot));
}

void QRBrowseViewController::setShowHiddenFiles(bool show)
{
    m_model->setShowHiddenFiles(show);
}

void QRBrowseViewController::setIconSize(int size)
{
    m_view->setIconSize(size);
}

QToolButton* QRBrowseViewController::makeStepButton(const QString& iconName, QStyle::StandardPixmap fallback,
                                                    const QString& tip, const QKeySequence& shortcut,
                                                    std::optional<QString> (QRBrowseHistory::*step)())
{
    auto* button = new QToolButton(this);
    button->setIcon(QIcon::fromTheme(iconName, style()->standardIcon(fallback)));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setShortcut(shortcut);
    button->setAutoRaise(true);
    // The member pointer picks QRBrowseHistory::back or forward, so one handler serves both
    // buttons.
    connect(button, &QToolButton::clicked, this, [this, step] {
        const std::optional<QString> folder = (m_history.*step)();
        updateStepButtons();
        if (!folder)
            return;
        // The window shows the folder through loadPath, which must not count as a visit.
        m_stepping = true;
        // The flag covers the answer only while the slots run inside this emit. Over a queued
        // connection loadPath would come after the reset, count as a visit and empty the forward
        // list.
        emit rootPathChanged(*folder);
        m_stepping = false;
    });
    return button;
}

void QRBrowseViewController::updateStepButtons()
{
    m_buttonPrevious->setEnabled(m_history.canGoBack());
    m_buttonNext->setEnabled(m_history.canGoForward());
}

void QRBrowseViewController::loadPath(const std::optional<QString>& path)
{
    // Loading the folder already shown, as a reload does, leaves the history as it is.
    if (!m_stepping)
        m_history.visit(path);
    updateStepButtons();
    m_model->loadPath(path);
    m_view->showPath(path);
}

std::optional<QString> QRBrowseViewController::currentPath() const
{
    return m_model->currentPath();
}

QStringList QRBrowseViewController::selectedPaths() const
{
    QStringList paths = m_view->selectedPaths();
    paths.removeAll(QString());
    return paths;
}

void QRBrowseViewController::addItemAtPath(const QString& path)
{
    // The snapshot must hold the new item before this call: with no snapshot or no attributes for
    // the path, nothing is added.
    const QVariantMap attributes = m_snapshot ? m_snapshot->attributesOfItemAtPath(path) : QVariantMap();
    if (!attributes.isEmpty())
        m_model->addItemAtPath(path, BrowserItem::fromAttributes(path, attributes));
}

void QRBrowseViewController::removeItemAtPath(const QString& path)
{
    m_history.forget(path);
    updateStepButtons();
    m_model->removeItemAtPath(path);
}

void QRBrowseViewController::renameItemAtPath(const QString& oldPath, const QString& newPath)
{
    // The old path is dropped from the history, not rewritten: after renaming /a/b to /a/c, the
    // entries /a/b and /a/b/d are gone and /a/c is not put in their place.
    m_history.forget(oldPath);
    updateStepButtons();
    // Looked up under the new path, so the snapshot has to be renamed first; otherwise the model
    // gets no item for it.
    const QVariantMap attributes = m_snapshot ? m_snapshot->attributesOfItemAtPath(newPath) : QVariantMap();
    m_model->renameItemAtPath(oldPath, newPath,
                              attributes.isEmpty() ? std::nullopt
                                                   : std::optional(BrowserItem::fromAttributes(newPath, attributes)));
}
