#pragma once

#include "app/menu/AccountStripState.h"
#include "app/menu/AccountLinks.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QVSelectableNeoTextField;

// The account strip at the bottom of the main window: who is signed in, how
// much of the account's storage is used, the cloud's state as a light with a
// text, and links to the restore application and the account's web pages.
// It only shows and announces; the application carries out what it asks for
// (the space-limit broadcast, the links).
class QVAccountNeoController : public QWidget {
    Q_OBJECT
public:
    explicit QVAccountNeoController(SizeFormatter formatSize, QWidget* parent = nullptr);

    // Shows the stored account information and, when the storage is full,
    // says so in the state line; from the level at which the used size is
    // known, announces whether the storage is full.
    void updateAccountInfo(const QVariantMap& accountInfo, int level);
    // Shows the cloud state. The backup is not paused or resumed for it: the
    // service holds its transfers back by itself while it is offline or the
    // server is in maintenance, and a pause sent from here would be the
    // user's, which the next poll would then lift.
    void updateCloudStatus(bool online, int cloudStatus);

    QVSelectableNeoTextField* textAccountName() const { return m_textAccountName; }
    QVSelectableNeoTextField* textUsedSpace() const { return m_textUsedSpace; }
    QVSelectableNeoTextField* textOpenRestore() const { return m_textOpenRestore; }
    QVSelectableNeoTextField* textUpgrade() const { return m_textUpgrade; }
    QLabel* textMaintenance() const { return m_textMaintenance; }
    // The strip's menu button (the account's page, disconnection).
    QToolButton* menuButton() const { return m_menuButton; }
    QString statusImageName() const { return m_statusImageName; }

signals:
    void spaceLimitStatusChanged(bool spaceLimit);
    void linkActionRequested(LinkAction action);
    // The user chose "Help" in the strip's menu.
    void helpRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVSelectableNeoTextField* addLink(const QString& text, int tag);
    QToolButton* addMenuButton();
    void showState();

    SizeFormatter m_formatSize;
    QLabel* m_imageStatus = nullptr;
    QString m_statusImageName;
    QVSelectableNeoTextField* m_textAccountName = nullptr;
    QVSelectableNeoTextField* m_textUsedSpace = nullptr;
    QVSelectableNeoTextField* m_textOpenRestore = nullptr;
    QVSelectableNeoTextField* m_textUpgrade = nullptr;
    QLabel* m_textMaintenance = nullptr;
    QToolButton* m_menuButton = nullptr;
    bool m_online = true;
    int m_cloudStatus = kCloudStatusConnecting;
    bool m_spaceLimit = false;
};
