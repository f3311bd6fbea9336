/*
 * Stacks the menu, a line, the pane area and the account strip, and dresses the window for one of
 * two modes. Constructor and setMode both go through applyMode, which sets flags, size limits and
 * margins together, so each mode must undo what the other set. The active-panel flag is kept apart
 * from the mode and from visibility: it changes only through its setters.
 */
#include "app/menu/QVNewPanelViewController.h"

#include "app/menu/MenuIcons.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVMenuNeoController.h"

#include <QCloseEvent>
#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kBorderWidth = 1;
}

QVNewPanelViewController::QVNewPanelViewController(QVMenuNeoController* menu, QVAccountNeoController* account,
                                                   Mode mode, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_menu(menu), m_account(account)
{
    setWindowTitle(QStringLiteral("QuarnDrive Vask"));
    setWindowIcon(MenuIcons::icon(MenuIcons::kApplicationIcon));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    layout->setSpacing(0);
    layout->addWidget(m_menu);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_panes = new PaneArea(this);
    layout->addWidget(m_panes, 1);
    layout->addWidget(m_account);
    resize(kWidth, kHeight);
    // Called directly, because setMode would return early: m_mode already holds the wanted mode.
    applyMode();
}

void QVNewPanelViewController::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    applyMode();
}

void QVNewPanelViewController::applyMode()
{
    // setWindowFlags hides the widget, so visibility is read before it and restored at the end.
    const bool wasVisible = isVisible();
    if (m_mode == Mode::TrayPopup) {
        // A tool window stays out of the task bar; frameless, it reads as the
        // tray's own drop-down. Not Qt::Popup: a popup without a parent
        // window cannot be placed on Wayland.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // A fixed size sets the minimum and the maximum alike, which is why the other branch has
        // to lift the maximum again.
        setFixedSize(kWidth, kHeight);
        // Without a frame from the window manager, a hairline of its own.
        m_layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
    } else {
        setWindowFlags(Qt::Window);
        m_layout->setContentsMargins(0, 0, 0, 0);
        setMinimumSize(kWidth, kHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (wasVisible)
        show();
}

void QVNewPanelViewController::setHasActivePanel(bool active)
{
    // Stored before the signal, so an observer that reads the property sees the new value.
    m_hasActivePanel = active;
    emit hasActivePanelChanged(active);
}

void QVNewPanelViewController::setHasActivePanelWithFlag(bool active)
{
    if (active != m_hasActivePanel)
        setHasActivePanel(active);
}

void QVNewPanelViewController::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_mode != Mode::TrayPopup)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // drawRect with a one-pixel pen reaches one pixel past the given width and height. For 420x460
    // the rectangle is 419x459, which puts the right and bottom lines on pixels 419 and 459,
    // inside the window.
    painter.drawRect(rect().adjusted(0, 0, -kBorderWidth, -kBorderWidth));
}

void QVNewPanelViewController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (m_mode == Mode::OrdinaryWindow)
        emit windowClosed();
}
