// The menu's choosers, questions and alerts on the desktop.
#include "app/space/SpaceItemMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {
const QString kTitle = QStringLiteral("QuarnDrive Vask");
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

// The dialogs here have no parent and block until the user closes them, so a caller gets the
// answer as a plain return value. Like all widgets and the clipboard, they belong on the GUI
// thread.
SpaceItemMenu::Dependencies SpaceItemMenu::desktopDependencies()
{
    Dependencies made;
    made.chooseLocalFolder = [] {
        return QFileDialog::getExistingDirectory(nullptr, tr("Choose a folder"), QString(), QFileDialog::ShowDirsOnly);
    };
    made.chooseItemsToUpload = [] { return QFileDialog::getOpenFileNames(nullptr, tr("Choose files to upload")); };
    made.askText = [](const Question& question, const QString& preset) -> std::optional<QString> {
        QInputDialog dialog;
        dialog.setWindowTitle(question.message);
        dialog.setLabelText(question.informativeText);
        dialog.setTextValue(preset);
        dialog.setOkButtonText(question.acceptButton);
        // Cancelling yields no value, while accepting an emptied field yields an empty string, so
        // callers can tell the two apart.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    };
    made.confirm = [](const Question& question) {
        QMessageBox box(QMessageBox::Warning, kTitle, question.message);
        box.setInformativeText(question.informativeText);
        QPushButton* accept = box.addButton(question.acceptButton, QMessageBox::AcceptRole);
        // Cancel is the default button, so pressing Enter straight away does not accept the
        // question.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        // Buttons added with their own text have no standard result code, so the answer comes from
        // comparing the clicked button, not from exec().
        return box.clickedButton() == accept;
    };
    made.alert = [](const QString& message, const QString& informativeText) {
        QMessageBox box(QMessageBox::Critical, kTitle, message);
        box.setInformativeText(informativeText);
        box.exec();
    };
    made.copyToClipboard = [](const QString& text) {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->setText(text);
        // setText reports nothing, so the text is read back to learn whether the clipboard took
        // it.
        return clipboard->text() == text;
    };
    made.showInFileManager = [](const QString& localPath) {
        // The file manager's own interface: it opens the folder with the item selected.
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                           QStringLiteral("ShowItems"));
        call.setArguments({QStringList{QUrl::fromLocalFile(localPath).toString()}, QString()});
        // The call returns without waiting for the file manager, so the window does not stall; its
        // reply is not read.
        QDBusConnection::sessionBus().asyncCall(call);
    };
    return made;
}
