/*
 * Calls the handler when the watched window is deactivated or receives Escape. The running flag
 * keeps the event filter installed once, however often start is called.
 */
#include "app/menu/EventMonitor.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

EventMonitor::EventMonitor(QWidget* watched, Handler handler, QObject* parent)
    : QObject(parent), m_watched(watched), m_handler(std::move(handler))
{
}

EventMonitor::~EventMonitor()
{
    stop();
}

void EventMonitor::start()
{
    if (m_running || !m_watched)
        return;
    m_watched->installEventFilter(this);
    m_running = true;
}

void EventMonitor::stop()
{
    if (!m_running)
        return;
    // The guarded pointer is null once the widget has been destroyed, and then there is no filter
    // to remove.
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_running = false;
}

bool EventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const bool leaves = event->type() == QEvent::WindowDeactivate
                     || (event->type() == QEvent::KeyPress
                         && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape);
    if (leaves && m_handler)
        m_handler();
    // The event is passed on, so the window still handles it.
    return QObject::eventFilter(watched, event);
}
