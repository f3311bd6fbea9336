#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Closes the main window when the user turns to something else. Desktops
// give no application the clicks meant for others (Wayland none at all), so
// the monitor watches what they do give: the window losing the activation
// (a click elsewhere, another window raised) and Escape. It only reports;
// the handler decides. Installed while the window is shown.
class EventMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    EventMonitor(QWidget* watched, Handler handler, QObject* parent = nullptr);
    ~EventMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_watched;
    Handler m_handler;
    bool m_running = false;
};
