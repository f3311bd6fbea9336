/*
 * One flag drives this drop-down window: setHasActivePanelWithFlag() drops repeats and then opens
 * or closes, and the event monitor closes the panel through the same method. Opening and closing
 * each fade the window's opacity, with m_fade pointing at the running animation so that the
 * opposite direction can stop it first. The monitor runs only between opening and closing.
 */
#include "app/menu/PanelNeoController.h"

#include "app/menu/EventMonitor.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>

namespace {
constexpr int kDefaultStatusWidth = 24;
}

PanelNeoController::PanelNeoController(std::function<QRect()> statusRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_statusRect(std::move(statusRect))
{
    setAutoFillBackground(true);
    resize(kPanelWidth, kPanelHeight);
    m_monitor = new EventMonitor(this, [this] { setHasActivePanelWithFlag(false); }, this);
}

QRect PanelNeoController::panelFrame(const QRect& statusRect, const QRect& screen, int height)
{
    const int rightLimit = screen.x() + screen.width() - kRightScreenMargin;
    // On a screen 1920 wide starting at 0, an icon at x 1880 and 24 wide gives a right limit of
    // 1912 and a centred left of 1717. The panel would reach 2067, 155 too far, so left becomes
    // 1562.
    int left = statusRect.x() + statusRect.width() / 2 - kPanelWidth / 2;
    left -= std::max(0, left + kPanelWidth - rightLimit);
    // Applied last, so on a screen too narrow for the panel the left edge wins and the right side
    // runs over.
    left = std::max(left, screen.x());
    // QRect's bottom() is the last row inside the rectangle, hence the 1 added.
    return QRect(left, statusRect.bottom() + 1, kPanelWidth, height);
}

QRect PanelNeoController::statusRect() const
{
    if (m_statusRect) {
        const QRect rect = m_statusRect();
        // A default QRect is invalid, so a callback that knows no place can return one.
        if (rect.isValid())
            return rect;
    }
    // Without a place to hang from: the middle of the screen's top edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The height of 0 puts bottom() one above top(), so panelFrame() arrives exactly at the
    // screen's top: with top 0, bottom is -1 and the panel starts at 0.
    return QRect(screen.center().x() - kDefaultStatusWidth / 2, screen.top(), kDefaultStatusWidth, 0);
}

void PanelNeoController::setHasActivePanelWithFlag(bool active)
{
    // Also keeps a second request to close, arriving during the fade, from starting that fade
    // over.
    if (active == m_hasActivePanel)
        return;
    m_hasActivePanel = active;
    if (active)
        openPanel();
    else
        closePanel();
}

void PanelNeoController::openPanel()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    setGeometry(panelFrame(statusRect(), screen, kPanelHeight));
    // Transparent before show(), so the panel does not flash up at full opacity before fading in.
    setWindowOpacity(0.0);
    show();
    raise();
    activateWindow();
    m_monitor->start();
    // Two animations must not drive the opacity at once. The stopped one deletes itself, and the
    // QPointer then turns null instead of dangling.
    if (m_fade)
        m_fade->stop();
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(kFadeDurationMs);
    m_fade->setEndValue(1.0);
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelNeoController::closePanel()
{
    m_monitor->stop();
    if (m_fade)
        m_fade->stop();
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(kFadeDurationMs);
    // With no start value set, the fade begins at the present opacity, so closing halfway through
    // the opening goes down from there without a jump.
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // Asked again when the fade ends, because a panel that was reopened meanwhile has to stay
        // visible.
        if (!m_hasActivePanel)
            hide();
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}
