#pragma once

#include "helpers/uninstaller/Uninstaller.h"

#include <QWidget>

#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

// The uninstaller's window: it asks once (Yes or No), runs the removal on a
// worker thread while it shows each step's message and a busy bar, and ends
// with "Completed" and Close, or with the list of what could not be removed.
// No and Close end the program; the removal cannot be cancelled once started.
class UninstallerWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the Uninstaller for the run; its progress is shown here.
    using MakeUninstaller = std::function<Uninstaller(std::function<void(const QString&)> progress)>;

    static constexpr int kProgressMaximum = 20;

    explicit UninstallerWindow(MakeUninstaller makeUninstaller, QWidget* parent = nullptr);
    ~UninstallerWindow() override;

    QString message() const;

signals:
    void finished(bool succeeded);

private:
    void startRemoval();
    void showMessage(const QString& text);
    void setCompleted(const Uninstaller::Result& result);

    MakeUninstaller m_makeUninstaller;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_yes;
    QPushButton* m_no;
    QPushButton* m_close;
    std::thread m_worker;
};
