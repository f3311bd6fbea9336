#pragma once

#include "app/browser/QSFileEmailToken.h"

#include <QDialog>
#include <QVariantMap>

#include <functional>
#include <optional>

class QCompleter;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QStringListModel;

// The dialog that shares one file-space item by e-mail: it names the item,
// takes the recipients (completing names and addresses of the address book
// as they are typed), says which typed addresses are not addresses, and
// sends only a list of one or more valid addresses. OK hands the share to
// the sender, which answers later; the dialog stays open until the answer,
// closes on success and says so on failure.
class QSFileShareByEmailController : public QDialog {
    Q_OBJECT
public:
    using Sender = std::function<void(const QString& path, bool isDirectory, const QStringList& emails,
                                      std::function<void(bool sent)> done)>;
    static inline const QString kRemotePathKey = QStringLiteral("remote_path");
    static inline const QString kIsDirKey = QStringLiteral("isDir");

    QSFileShareByEmailController(Sender sender, QSFileEmailToken::AddressBook addressBook, QWidget* parent = nullptr);

    // {"remote_path": the item's path, "isDir": whether it is a folder}.
    void shareFile(const QVariantMap& item);
    // Names an item that cannot be shared and says why; OK stays disabled.
    void shareUnavailable(const QString& itemName, bool isDirectory, const QString& reason);
    QString infoText() const;
    QLineEdit* recipientsField() const { return m_emails; }
    QString statusText() const;
    bool isOkEnabled() const;
    // The valid addresses typed, in order; none when any typed one is not an address.
    QStringList recipients() const;
    void okAction();

signals:
    // The share went out to these addresses.
    void shared(const QStringList& emails);

private:
    void updateOkButton();
    void showItem(const QString& path, bool isDirectory);
    void offerCompletions();
    void takeCompletion(const QString& completion);

    Sender m_sender;
    QSFileEmailToken::AddressBook m_addressBook;
    QString m_path;
    bool m_isDir = false;
    QString m_unavailableReason;
    bool m_sending = false;
    QLabel* m_icon;
    QLabel* m_textFieldInfo;
    QLineEdit* m_emails;
    QLabel* m_status;
    QDialogButtonBox* m_buttons;
    QStringListModel* m_completions;
    QCompleter* m_completer;
};
