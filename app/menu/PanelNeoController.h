#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class EventMonitor;
class QPropertyAnimation;

// A frameless panel that drops down from a place on the screen (the tray
// icon's), 350 wide, fading in and out, and going away when it loses the
// activation or on Escape. The application shows its main window instead;
// this panel serves content that wants a lighter drop-down.
class PanelNeoController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 350;
    static constexpr int kPanelHeight = 460;
    static constexpr int kFadeDurationMs = 100;
    static constexpr int kRightScreenMargin = 8;

    // `statusRect` tells where the panel hangs from, in screen coordinates.
    explicit PanelNeoController(std::function<QRect()> statusRect = {}, QWidget* parent = nullptr);

    bool hasActivePanel() const { return m_hasActivePanel; }
    // Opens (true) or closes (false) the panel when the flag changes.
    void setHasActivePanelWithFlag(bool active);

    // The panel's frame: centred under the status rectangle, its top at the
    // rectangle's bottom, kept a margin inside the screen's right edge.
    static QRect panelFrame(const QRect& statusRect, const QRect& screen, int height);

private:
    void openPanel();
    void closePanel();
    QRect statusRect() const;

    std::function<QRect()> m_statusRect;
    EventMonitor* m_monitor = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_hasActivePanel = false;
};
