/*
 * Runs the dialog from typed text to the sender's answer. Each text change recomputes the status
 * line and the OK button, while typing by the user also refreshes the completion popup. Pressing
 * OK reads the recipients again, locks the field and passes path, kind and addresses to the
 * sender, whose callback either closes the dialog or unlocks it for another try. The path, the
 * unavailable reason and the sending flag together decide what is enabled and which message is
 * shown.
 */
#include "app/browser/QSFileShareByEmailController.h"

#include "app/browserkit/BrowserIconSource.h"
#include "app/browserkit/BrowserPaths.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {
constexpr int kItemIconSize = 48;
constexpr int kFieldWidth = 380;
// The same separators that splitTokenTexts() uses, so completion works on the piece that will
// later be read as one recipient.
const QRegularExpression kLastSeparator(QStringLiteral("[,;]"));
} // namespace

// The completer is built over m_completions, which therefore has to stay declared before it in the
// class.
QSFileShareByEmailController::QSFileShareByEmailController(Sender sender, QSFileEmailToken::AddressBook addressBook,
                                                           QWidget* parent)
    : QDialog(parent),
      m_sender(std::move(sender)),
      m_addressBook(std::move(addressBook)),
      m_icon(new QLabel(this)),
      m_textFieldInfo(new QLabel(this)),
      m_emails(new QLineEdit(this)),
      m_status(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      m_completions(new QStringListModel(this)),
      m_completer(new QCompleter(m_completions, this))
{
    setWindowTitle(tr("Share by E-mail"));
    m_emails->setMinimumWidth(kFieldWidth);
    m_emails->setPlaceholderText(tr("Addresses, separated by commas"));
    m_emails->setAccessibleName(tr("Recipients"));
    m_status->setWordWrap(true);
    // Attached with setWidget() rather than as the line edit's own completer, because accepting a
    // completion must replace the last recipient and not the whole text.
    m_completer->setWidget(m_emails);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // completions() has already chosen the matches, so the popup shows the list unfiltered.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);

    auto* heading = new QHBoxLayout;
    heading->addWidget(m_icon);
    heading->addWidget(m_textFieldInfo, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(m_emails);
    layout->addWidget(m_status);
    layout->addWidget(m_buttons);

    // textChanged also fires for setText(), textEdited does not. Taking a completion therefore
    // updates OK without opening the popup again.
    connect(m_emails, &QLineEdit::textChanged, this, &QSFileShareByEmailController::updateOkButton);
    connect(m_emails, &QLineEdit::textEdited, this, &QSFileShareByEmailController::offerCompletions);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &QSFileShareByEmailController::takeCompletion);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QSFileShareByEmailController::okAction);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateOkButton();
}

void QSFileShareByEmailController::shareFile(const QVariantMap& item)
{
    m_path = item.value(kRemotePathKey).toString();
    m_isDir = item.value(kIsDirKey).toBool();
    showItem(m_path, m_isDir);
    updateOkButton();
}

void QSFileShareByEmailController::shareUnavailable(const QString& itemName, bool isDirectory, const QString& reason)
{
    // The empty path is what keeps OK disabled, whatever the field contains.
    m_path.clear();
    m_isDir = isDirectory;
    m_unavailableReason = reason;
    showItem(itemName, isDirectory);
    m_emails->setEnabled(false);
    updateOkButton();
}

void QSFileShareByEmailController::showItem(const QString& path, bool isDirectory)
{
    const QString name = browserkit::paths::nameOf(path);
    m_textFieldInfo->setText(tr("Share %1 '%2' with").arg(isDirectory ? tr("folder") : tr("file"), name));
    BrowserItem shown;
    shown.path = path;
    shown.kind = isDirectory ? BrowserItem::Kind::Folder : BrowserItem::Kind::File;
    m_icon->setPixmap(ThemeIconSource::kindIcon(shown).pixmap(kItemIconSize, kItemIconSize));
}

QString QSFileShareByEmailController::infoText() const
{
    return m_textFieldInfo->text();
}

QString QSFileShareByEmailController::statusText() const
{
    return m_status->text();
}

bool QSFileShareByEmailController::isOkEnabled() const
{
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

QStringList QSFileShareByEmailController::recipients() const
{
    QStringList addresses;
    for (const QString& text : QSFileEmailToken::splitTokenTexts(m_emails->text())) {
        const QString address = QSFileEmailToken::addressOfTokenText(text);
        if (!QSFileEmailToken::validateEmail(address))
            return {};
        if (!addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

void QSFileShareByEmailController::updateOkButton()
{
    QStringList invalid;
    for (const QString& text : QSFileEmailToken::splitTokenTexts(m_emails->text())) {
        if (!QSFileEmailToken::validateEmail(QSFileEmailToken::addressOfTokenText(text)))
            invalid << text;
    }
    // The unavailable reason comes before everything else. While a share is being sent the current
    // message is left alone, so "Sending…" is not overwritten.
    if (!m_unavailableReason.isEmpty())
        m_status->setText(m_unavailableReason);
    else if (!m_sending)
        m_status->setText(invalid.isEmpty() ? QString() : tr("Not an e-mail address: %1").arg(invalid.join(QStringLiteral(", "))));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_sending && !m_path.isEmpty() && !recipients().isEmpty());
}

void QSFileShareByEmailController::okAction()
{
    const QStringList emails = recipients();
    // This method is public and can be called without the button, so it checks the conditions
    // itself.
    if (emails.isEmpty() || m_path.isEmpty() || m_sending || !m_sender)
        return;
    // Must be set before updateOkButton(), which reads it to disable OK and to keep the sending
    // message.
    m_sending = true;
    m_emails->setEnabled(false);
    m_status->setText(tr("Sending…"));
    updateOkButton();
    // The answer may arrive after the dialog has been destroyed; the guarded pointer is then null
    // and the callback does nothing.
    QPointer<QSFileShareByEmailController> self(this);
    m_sender(m_path, m_isDir, emails, [self, emails](bool sent) {
        if (!self)
            return;
        self->m_sending = false;
        self->m_emails->setEnabled(true);
        if (sent) {
            emit self->shared(emails);
            self->accept();
            return;
        }
        // OK is enabled directly because updateOkButton() would replace this message with the
        // validity text. The next edit clears it that way.
        self->m_status->setText(tr("The share could not be sent. Check the connection and try again."));
        self->m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
    });
}

void QSFileShareByEmailController::offerCompletions()
{
    const QString text = m_emails->text();
    const QString typed = text.mid(text.lastIndexOf(kLastSeparator) + 1).trimmed();
    const QStringList offered = QSFileEmailToken::completions(typed, m_addressBook);
    m_completions->setStringList(offered);
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

void QSFileShareByEmailController::takeCompletion(const QString& completion)
{
    const QString text = m_emails->text();
    const qsizetype separator = text.lastIndexOf(kLastSeparator);
    const QString kept = separator < 0 ? QString() : text.left(separator + 1) + u' ';
    m_emails->setText(kept + completion + QStringLiteral(", "));
}
