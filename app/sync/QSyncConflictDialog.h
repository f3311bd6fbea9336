#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

// The tray application's window for one conflict question of the sync
// service: the header, the message and one button per answer, in order. It
// does not block: the window stays until the user picks a button (the
// callback gets the button's index) or closes it (no answer), then deletes
// itself.
class QSyncConflictDialog : public QMessageBox {
    Q_OBJECT
public:
    QSyncConflictDialog(const QString& header, const QString& message, const QStringList& buttons,
                        std::function<void(int button)> chosen);

    // Shows a new dialog.
    static QSyncConflictDialog* ask(const QString& header, const QString& message, const QStringList& buttons,
                                    std::function<void(int button)> chosen);

private:
    void buttonPicked(QAbstractButton* button);

    QList<QAbstractButton*> m_buttons;
    std::function<void(int)> m_chosen;
};
