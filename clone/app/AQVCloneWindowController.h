#pragma once

#include "clone/app/VolumeListModel.h"
#include "clone/app/VolumeSource.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace qvclone::app {

class CloneProgressView;
class CloneServiceClient;

// The questions the wizard puts to the person; tests answer them directly.
struct CloneWizardPrompts {
    // The erase (or update) warning before a clone starts; true to go on.
    std::function<bool(bool incremental)> confirmClone;
    // Closing the window while a clone runs; true to stop the clone.
    std::function<bool()> confirmStopOnClose;
    std::function<void(const QString& message, const QString& detail)> alert;
};

// The clone wizard: clones one volume onto another without a task, as a
// new clone (the destination is erased) or an incremental one (it is
// updated). Three pages: the source, the destination with its checks, and
// the progress, which follows the clone service's signals. The volume lists
// are read again every few seconds and keep their selections by identity.
class AQVCloneWindowController : public QWidget {
    Q_OBJECT
public:
    enum class Page { Source, Target, Progress };
    static constexpr int kVolumeRefreshMs = 2000;

    AQVCloneWindowController(VolumeSource& volumes, CloneServiceClient& service, CloneWizardPrompts prompts = {},
        QWidget* parent = nullptr);

    void showNewClone() { showMode(false); }
    void showIncremental() { showMode(true); }

    // Actions (the wizard's buttons; public for tests).
    void selectSource(int row);
    void selectTarget(int row);
    void next();
    void back();
    void clone();
    void abort();
    void rebuildDiskLists();

    Page page() const;
    bool isBusy() const { return busy_; }
    bool isIncremental() const;
    bool cloneEnabled() const;
    QString targetProblem() const;
    QString status() const;
    const VolumeListModel& sourceModel() const { return sourceModel_; }
    const VolumeListModel& targetModel() const { return targetModel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showMode(bool incremental);
    QWidget* makeSourcePage();
    QWidget* makeTargetPage();
    std::optional<VolumeFacts> selected(const QListView* view, const VolumeListModel& model) const;
    void checkDestination();
    void progress(const QVariantMap& info);
    void finished(const QString& failure, bool completed);

    VolumeSource& volumes_;
    CloneServiceClient& service_;
    CloneWizardPrompts prompts_;
    VolumeListModel sourceModel_;
    VolumeListModel targetModel_;
    std::vector<VolumeFacts> allDisks_;
    QStackedWidget* pages_ = nullptr;
    QLabel* instructions_ = nullptr;
    QCheckBox* incremental_ = nullptr;
    QListView* sourceView_ = nullptr;
    QListView* targetView_ = nullptr;
    QLabel* targetProblem_ = nullptr;
    QPushButton* cloneButton_ = nullptr;
    CloneProgressView* progress_ = nullptr;
    QTimer* refresh_ = nullptr;
    bool busy_ = false;
    bool aborted_ = false;
};

} // namespace qvclone::app
