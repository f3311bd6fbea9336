/*
 * Shows the guide in a window of its own or, when built without Qt's PDF module, copies it to a
 * temporary file for the desktop's viewer. showHelp is the way in for both: it first checks that
 * the resource exists, then loads, places and raises the window, or hands over the copy. The
 * viewer path leaves m_loaded false, so hasDocument speaks for the built-in view only.
 */
#include "app/menu/QVNeoHelpController.h"

#include "app/menu/MenuIcons.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QUrl>
#include <QVBoxLayout>

#ifdef QV_HAVE_QTPDF
#include <QPdfDocument>
#include <QPdfView>
#endif

namespace {
constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 820;
// Room left around the window for the window manager's frame.
constexpr int kScreenMargin = 48;
}

QRect QVNeoHelpController::geometryOnScreen(QSize wanted, const QRect& available)
{
    // With 1280x800 available the room is 1232x752, so a wanted 720x820 becomes 720x752. The lower
    // bound of 1x1 keeps the size positive on an area smaller than the margin.
    const QSize room = (available.size() - QSize(kScreenMargin, kScreenMargin)).expandedTo(QSize(1, 1));
    const QSize size = wanted.boundedTo(room);
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    return placed;
}

QVNeoHelpController::QVNeoHelpController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("QuarnDrive Vask Help"));
    setWindowIcon(MenuIcons::icon(MenuIcons::kApplicationIcon));
    resize(kWindowWidth, kWindowHeight);
#ifdef QV_HAVE_QTPDF
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_document = new QPdfDocument(this);
    auto* view = new QPdfView(this);
    view->setDocument(m_document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(view);
#endif
}

int QVNeoHelpController::documentPageCount() const
{
#ifdef QV_HAVE_QTPDF
    return m_document ? m_document->pageCount() : 0;
#else
    return 0;
#endif
}

bool QVNeoHelpController::showHelp()
{
    if (!QFile::exists(kGuideResource)) {
        QV_LOG("Can't find the pdf file. Debug version?");
        return false;
    }
#ifdef QV_HAVE_QTPDF
    // A failed load leaves the flag false, so the next call tries again.
    if (!m_loaded)
        m_loaded = loadGuide();
    // Placed only while hidden, so a window the user has moved or resized stays as it is.
    if (!isVisible()) {
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt gives null when the pointer's position lies on no screen.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            setGeometry(geometryOnScreen(QSize(kWindowWidth, kWindowHeight), screen->availableGeometry()));
    }
    show();
    raise();
    activateWindow();
    return true;
#else
    return openInDesktopViewer();
#endif
}

bool QVNeoHelpController::loadGuide()
{
#ifdef QV_HAVE_QTPDF
    // The document reads from the resource for as long as it is shown.
    auto* file = new QFile(kGuideResource, this);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    m_document->load(file);
    return m_document->status() == QPdfDocument::Status::Ready;
#else
    return false;
#endif
}

bool QVNeoHelpController::openInDesktopViewer()
{
    // The viewer needs a file of its own: a private copy of the guide.
    const QString folder = platform::paths::privateTemporary();
    // An empty folder would turn the path below into one at the file system's root.
    if (folder.isEmpty())
        return false;
    const QString copy = folder + QStringLiteral("/QuarnHelp.pdf");
    // QFile::copy does not overwrite, so the copy from an earlier call has to go first.
    QFile::remove(copy);
    if (!QFile::copy(kGuideResource, copy))
        return false;
    // A file copied out of a resource can come out read-only; this gives its owner, and nobody
    // else, reading and writing.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(copy));
}
