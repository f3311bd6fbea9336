#pragma once

#include "app/menu/MainPane.h"

#include <QWidget>

class PaneArea;
class QVAccountNeoController;
class QVMenuNeoController;

// The main window: the side menu on top, the chosen pane in the middle and
// the account strip at the bottom. With a tray it is a frameless window that
// opens at the tray icon and goes away when the user turns elsewhere; on a
// desktop without a tray it is an ordinary window with a title bar and a
// task-bar entry. `hasActivePanel` is true exactly while it is shown as the
// tray's window; observers hear each change.
class QVNewPanelViewController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool hasActivePanel READ hasActivePanel WRITE setHasActivePanel NOTIFY hasActivePanelChanged)

public:
    enum class Mode { TrayPopup, OrdinaryWindow };
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 460;

    QVNewPanelViewController(QVMenuNeoController* menu, QVAccountNeoController* account,
                             Mode mode = Mode::TrayPopup, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    QVMenuNeoController* menuController() const { return m_menu; }
    QVAccountNeoController* accountController() const { return m_account; }
    PaneArea* paneArea() const { return m_panes; }

    bool hasActivePanel() const { return m_hasActivePanel; }
    // Always assigns and notifies.
    void setHasActivePanel(bool active);
    // Assigns and notifies only when the value changes.
    void setHasActivePanelWithFlag(bool active);

signals:
    void hasActivePanelChanged(bool active);
    // The user closed the ordinary window (no tray).
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMode();

    Mode m_mode;
    QVMenuNeoController* m_menu;
    QVAccountNeoController* m_account;
    PaneArea* m_panes = nullptr;
    QLayout* m_layout = nullptr;
    bool m_hasActivePanel = false;
};
