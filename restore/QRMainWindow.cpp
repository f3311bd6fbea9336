/*
 * Builds every control once, in the constructor, and afterwards only switches pages, texts and
 * enabled states. Three stacks lie inside each other: loadingStack holds the loading page or the
 * split view, typeView holds the content views or the versions list, and contentStack holds the
 * three content views. Pages are chosen by index in the outer and inner stack, so the order in
 * which they are added matters. Controls are made from the outside in, because each one takes its
 * container as parent. The window decides nothing itself: its owner connects to the controls and
 * may refuse a close through the guard.
 */
#include "restore/QRMainWindow.h"

#include "app/browserkit/BrowserIconSource.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/QRNeoVersionsViewController.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Starting widths of the two panes; the splitter scales them in proportion to the room it really
// gets.
constexpr int kFolderPaneWidth = 220;
constexpr int kContentPaneWidth = 620;
constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 600;

// The id becomes the argument of the group's idClicked signal, so callers pass a ContentView
// value. The button has to be checkable for the exclusive group to show which view is chosen.
QToolButton* segment(const QString& text, const QString& tip, QButtonGroup* group, int id, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(false);
    group->addButton(button, id);
    return button;
}

} // namespace

QRMainWindow::QRMainWindow(QWidget* parent)
    : QMainWindow(parent), m_icons(new ThemeIconSource(this)), m_folderSizes(new QRFolderSizes(this))
{
    setWindowTitle(QStringLiteral("QuarnRestore"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(makeTopBar());

    m_controls.loadingStack = new QStackedWidget(central);
    auto* loading = new QLabel(tr("Loading the backup…"), m_controls.loadingStack);
    loading->setAlignment(Qt::AlignCenter);
    // Added before the split view, which makes it page 0; setLoading relies on that.
    m_controls.loadingStack->addWidget(loading);

    m_controls.splitView = new QSplitter(Qt::Horizontal, m_controls.loadingStack);
    // No QRFolderSizes here: the list view alone is given the object that computes sizes.
    m_controls.folderTree = new QRNeoTreeViewController(m_icons, nullptr, m_controls.splitView);
    m_controls.folderTree->showFoldersOnly();
    m_controls.folderTree->setAccessibleName(tr("Folders"));
    // Has to exist before makeContentViews(), which uses it as the parent of the inner stack.
    m_controls.typeView = new QStackedWidget(m_controls.splitView);
    m_controls.typeView->addWidget(makeContentViews());
    m_controls.versionsView = new QRNeoVersionsViewController(m_controls.typeView);
    m_controls.typeView->addWidget(m_controls.versionsView);
    m_controls.splitView->setSizes({kFolderPaneWidth, kContentPaneWidth});
    // Pane 1, the content, takes the extra width when the window grows; the folder tree keeps its
    // own.
    m_controls.splitView->setStretchFactor(1, 1);
    m_controls.loadingStack->addWidget(m_controls.splitView);
    layout->addWidget(m_controls.loadingStack, 1);

    layout->addWidget(makeRestoreLine());
    setCentralWidget(central);
    makeMenus();
    resize(kWindowWidth, kWindowHeight);
    // The starting state: loading page, file actions off, no Stop button, no progress. These calls
    // reach into the controls and menu actions made above, so they come last; before makeMenus()
    // the action pointers would still be null.
    setLoading(true);
    setFileActionsEnabled(false);
    setRestoreRunning(false);
    applyProgress(RestoreProgress::hidden());
}

QWidget* QRMainWindow::makeContentViews()
{
    m_controls.contentStack = new QStackedWidget(m_controls.typeView);
    m_controls.applicationsView = new QRNeoApplicationViewController(
        m_icons, browserkit::applications::desktopApplicationFor, m_controls.contentStack);
    m_controls.applicationsView->setAccessibleName(tr("Backed-up files by application"));
    m_controls.browseView = new QRBrowseViewController(m_icons, m_controls.contentStack);
    m_controls.browseView->setAccessibleName(tr("Backed-up files as icons"));
    m_controls.listView = new QRNeoTreeViewController(m_icons, m_folderSizes, m_controls.contentStack);
    m_controls.listView->setAccessibleName(tr("Backed-up files as a list"));
    // The order must match the ContentView enum, whose values showContentView uses as page
    // indexes: ListView is 2, the third page.
    for (QWidget* view : std::initializer_list<QWidget*>{m_controls.applicationsView, m_controls.browseView,
                                                         m_controls.listView})
        m_controls.contentStack->addWidget(view);
    return m_controls.contentStack;
}

void QRMainWindow::showContentView(ContentView view)
{
    m_controls.contentStack->setCurrentIndex(view);
    // Choosing a view also leaves the versions list, which would otherwise keep covering the
    // content stack.
    setVersionsShown(false);
}

QWidget* QRMainWindow::makeTopBar()
{
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_controls.segmentedMenu = new QButtonGroup(bar);
    // Exactly one segment stays checked once one has been chosen, so clicking the checked one does
    // not clear it.
    m_controls.segmentedMenu->setExclusive(true);
    layout->addWidget(segment(tr("Applications"), tr("Show the backed-up applications"), m_controls.segmentedMenu,
                              ApplicationsView, bar));
    layout->addWidget(segment(tr("Icons"), tr("Show the folder as icons"), m_controls.segmentedMenu, IconsView, bar));
    layout->addWidget(segment(tr("List"), tr("Show the folder as a list"), m_controls.segmentedMenu, ListView, bar));
    layout->addStretch(1);
    auto* dateLabel = new QLabel(tr("Backup of:"), bar);
    layout->addWidget(dateLabel);
    m_controls.datePicker = new QDateTimeEdit(bar);
    m_controls.datePicker->setCalendarPopup(true);
    dateLabel->setBuddy(m_controls.datePicker);
    layout->addWidget(m_controls.datePicker);
    m_controls.refreshSnapButton = new QToolButton(bar);
    m_controls.refreshSnapButton->setText(tr("Show"));
    // The service keeps no older states of the backup to show.
    m_controls.refreshSnapButton->setToolTip(tr("Older states of the backup are not available"));
    layout->addWidget(m_controls.refreshSnapButton);
    return bar;
}

QWidget* QRMainWindow::makeRestoreLine()
{
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    m_controls.textRestoreAdvancing = new QLabel(line);
    m_controls.textRestore = new QLabel(line);
    m_controls.textRestore->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_controls.textRestoreAdvancing);
    texts->addWidget(m_controls.textRestore);
    // The texts take all spare width, so the bar, the percentage and the buttons stay at the right
    // edge.
    layout->addLayout(texts, 1);
    m_controls.progressIndicator = new QProgressBar(line);
    m_controls.progressIndicator->setRange(0, 100);
    // The percentage has a label of its own, which applyProgress fills.
    m_controls.progressIndicator->setTextVisible(false);
    layout->addWidget(m_controls.progressIndicator);
    m_controls.textprogressPercent = new QLabel(line);
    layout->addWidget(m_controls.textprogressPercent);
    m_controls.buttonStopRestore = new QPushButton(tr("Stop"), line);
    m_controls.buttonStopRestore->setToolTip(tr("Stop every restore and delete that has not finished"));
    layout->addWidget(m_controls.buttonStopRestore);
    m_controls.buttonRestore = new QPushButton(tr("Restore…"), line);
    m_controls.buttonRestore->setDefault(true);
    layout->addWidget(m_controls.buttonRestore);
    return line;
}

// The owner puts the restore, versions and delete actions into its context menus too, so a text,
// shortcut or enabled state set on them shows in both places.
void QRMainWindow::makeMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_controls.restoreAction = file->addAction(tr("&Restore…"));
    m_controls.restoreAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_controls.versionsAction = file->addAction(tr("Show &Versions"));
    m_controls.deleteAction = file->addAction(tr("&Delete from Backup…"));
    m_controls.deleteAction->setShortcut(QKeySequence::Delete);
    file->addSeparator();
    m_controls.quitAction = file->addAction(tr("&Quit"));
    m_controls.quitAction->setShortcut(QKeySequence::Quit);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    m_controls.menuItemIconPreview = view->addAction(tr("Show Icon &Previews"));
    m_controls.menuItemHiddenFiles = view->addAction(tr("Show &Hidden Files"));
    m_controls.menuItemShowLocallyDeletedFiles = view->addAction(tr("Show &Locally Deleted Files"));
    for (QAction* option : {m_controls.menuItemIconPreview, m_controls.menuItemHiddenFiles,
                            m_controls.menuItemShowLocallyDeletedFiles})
        option->setCheckable(true);
}

void QRMainWindow::setLoading(bool loading)
{
    m_controls.loadingStack->setCurrentIndex(loading ? 0 : 1);
}

void QRMainWindow::setFileActionsEnabled(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{m_controls.buttonRestore, m_controls.datePicker})
        control->setEnabled(enabled);
    // Stays off whatever is passed, for the reason its tooltip gives.
    m_controls.refreshSnapButton->setEnabled(false);
    for (QAction* action : {m_controls.restoreAction, m_controls.deleteAction, m_controls.versionsAction})
        action->setEnabled(enabled);
}

void QRMainWindow::setRestoreRunning(bool running)
{
    // The Restore button is left alone, so a further restore can be started while one runs.
    m_controls.buttonStopRestore->setVisible(running);
}

// Each kind of change touches just its own widgets. Clear empties both texts but hides nothing,
// while Hide leaves the status line in view, so a closing message can stand there without a bar.
// Show has to call show() on each widget, since an earlier Hide may have hidden it.
void QRMainWindow::applyProgress(const RestoreProgress& progress)
{
    const auto& c = m_controls;
    switch (progress.change) {
    case RestoreProgress::Change::Unchanged:
        return;
    case RestoreProgress::Change::Clear:
        c.textRestoreAdvancing->clear();
        c.textRestore->clear();
        return;
    case RestoreProgress::Change::Hide:
        c.progressIndicator->hide();
        c.textprogressPercent->hide();
        c.textRestore->hide();
        return;
    case RestoreProgress::Change::Show:
        c.textRestoreAdvancing->setText(progress.statusLine);
        // With no file name in the answer, the last one stays as it is.
        if (!progress.currentFile.isEmpty()) {
            c.textRestore->setText(progress.currentFile);
            c.textRestore->show();
        }
        // The range goes first, because QProgressBar ignores a value outside it: 150 of 200 would
        // be lost while the range is still 0 to 100. A maximum of 0 turns the bar into a busy
        // indicator.
        c.progressIndicator->setRange(0, progress.maximum);
        c.progressIndicator->setValue(progress.value);
        c.progressIndicator->show();
        c.textprogressPercent->setText(progress.percent);
        c.textprogressPercent->show();
        return;
    }
}

void QRMainWindow::setVersionsShown(bool shown)
{
    // The casts give both branches one type; the two view classes do not convert to each other.
    m_controls.typeView->setCurrentWidget(shown ? static_cast<QWidget*>(m_controls.versionsView)
                                                : static_cast<QWidget*>(m_controls.contentStack));
}

bool QRMainWindow::versionsShown() const { return m_controls.typeView->currentWidget() == m_controls.versionsView; }

void QRMainWindow::closeEvent(QCloseEvent* event)
{
    // An ignored close event keeps the window open, and closed() is not emitted.
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Checked after the base class has handled the event, since it may still refuse the close.
    if (event->isAccepted())
        emit closed();
}
