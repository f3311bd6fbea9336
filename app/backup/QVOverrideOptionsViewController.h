#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class QStringListModel;
class TMSliderNeoControlSmall;

// The upload override of the backup service, as the cloud-backup preferences
// edit it: a switch, the number of parallel uploads under the override, and
// the special words (path names) it applies to. The preferences fill the
// three values when they load the settings and read them back when they
// save; the pane reads and writes no settings itself. Words added or removed
// stay as edited while the pane is hidden and shown again; only the
// preferences' next load replaces them.
class QVOverrideOptionsViewController : public QWidget {
    Q_OBJECT
public:
    // The default buttons' tags.
    static constexpr int kDefaultSwitchTag = 100;
    static constexpr int kDefaultUploadTag = 101;
    static constexpr int kDefaultOverrideUpload = 2;
    static inline const QString kAlreadyExist = QStringLiteral("Already exist!\nPlease try another.");

    explicit QVOverrideOptionsViewController(QWidget* parent = nullptr);

    // The built-in words, never added to the list.
    const QStringList& constPaths() const { return m_constPaths; }
    QStringList specPathList() const { return m_specPathList; }
    QStringList specWords() const { return m_specWords; }
    // The words as the preferences loaded them: the list shown from now on.
    void setSpecWords(const QStringList& words);
    std::optional<int> override_upload() const { return m_overrideUpload; }
    void setOverride_upload(std::optional<int> value) { m_overrideUpload = value; }
    std::optional<bool> overrideEnable() const { return m_overrideEnable; }
    void setOverrideEnable(std::optional<bool> value) { m_overrideEnable = value; }
    // How the pane warns; a modal alert unless replaced.
    void setAlert(std::function<void(const QString&)> alert) { m_alert = std::move(alert); }

    void viewWillAppear();
    void enableOverrideUpload();
    void stepperValue();
    void defaultButtonAction(int tag);
    void addButtonClick();
    void removeWordAtRow(int row);

    TMSliderNeoControlSmall* overrideSlider() const { return m_overrideSlider; }
    QSpinBox* overrideUploadStepper() const { return m_overrideUploadStepper; }
    QLineEdit* inputSpecWordTextField() const { return m_inputSpecWordTextField; }
    QListView* specWordsTable() const { return m_specWordsTable; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* defaultButton(int tag) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* makeDefaultButton(int tag);
    void reloadTable();

    const QStringList m_constPaths{QStringLiteral("hipaa"), QStringLiteral("mpbak")};
    QStringList m_specPathList;
    QStringList m_specWords;
    std::optional<int> m_overrideUpload;
    std::optional<bool> m_overrideEnable;
    std::function<void(const QString&)> m_alert;
    TMSliderNeoControlSmall* m_overrideSlider = nullptr;
    QSpinBox* m_overrideUploadStepper = nullptr;
    QLineEdit* m_inputSpecWordTextField = nullptr;
    QListView* m_specWordsTable = nullptr;
    QStringListModel* m_words = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<QPushButton*> m_defaultButtons;
};
