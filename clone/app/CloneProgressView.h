#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qvclone::app {

// The main window's page while a task clones: what is cloned, a bar, the
// status line and the Stop button.
class CloneProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CloneProgressView(QWidget* parent = nullptr);

    void begin(const QString& sourceName, const QString& targetName);
    // A status line; the bar shows the fraction, or only moves when it has none.
    void showProgress(const QString& status, std::optional<double> fraction);
    QString status() const;

signals:
    void stopRequested();

private:
    QLabel* title_ = nullptr;
    QLabel* volumes_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
};

} // namespace qvclone::app
