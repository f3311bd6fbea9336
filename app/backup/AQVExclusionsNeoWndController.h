#pragma once

#include "app/backup/AQVExclusionsViewController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include <memory>

class QDialog;
class QWidget;

// The backup selection window: a small modal window around the selection
// editor, with Cancel and Save. Save keeps the edits for the opener to read
// with getInclusions(); Cancel (and closing the window) throws them away, so
// the next showing starts from the stored selection. The window stores
// nothing itself; the editor is made at the first showing and kept. A
// folder whose name holds a control character cannot be stored: Save then
// names it in the window and leaves the window open.
class AQVExclusionsNeoWndController : public QObject {
    Q_OBJECT
public:
    explicit AQVExclusionsNeoWndController(AQVExclusionsViewController::Dependencies editorDependencies,
                                           QObject* parent = nullptr);
    ~AQVExclusionsNeoWndController() override;

    // The window, made (with the editor in it) on the first call.
    QDialog* window();
    // Shows the window modally over `parent`; true when the user saved.
    bool runModal(QWidget* parent);

    // Ends the modal run (the window's result says how).
    void close();
    void save();
    void cancel();
    // The editor's lists; both arrays stay as they are before the window was made.
    void getInclusions(QStringList& inclusions, QStringList& exclusions);

    QWidget* _view() const { return m_view; }
    AQVExclusionsViewController* _excView() const { return m_excView.get(); }
    QDialogButtonBox* buttons() const { return m_buttons; }
    // Says why Save was refused; hidden otherwise.
    QLabel* refusal() const { return m_refusal; }

private:
    void windowDidLoad();
    // The chosen and left-out paths that the settings cannot store.
    QStringList unstorablePaths();

    AQVExclusionsViewController::Dependencies m_editorDependencies;
    QPointer<QDialog> m_window;
    // Made with the window, and gone with it when the opener that holds it goes.
    QPointer<QWidget> m_view;
    QPointer<QDialogButtonBox> m_buttons;
    QPointer<QLabel> m_refusal;
    std::unique_ptr<AQVExclusionsViewController> m_excView;
};
