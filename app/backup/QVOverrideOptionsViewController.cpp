/*
 * Edits three values held in memory: the switch, the upload count and the word list. The
 * constructor builds the controls and connects them to handlers that write the user's changes into
 * the members. Showing the pane runs the other way and copies the members into the controls. Words
 * are edited in m_specPathList, and reloadTable has to follow each change because the list view
 * shows a copy held by m_words.
 */
#include "app/backup/QVOverrideOptionsViewController.h"

#include "app/backup/SpecWordDelegate.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

const char* const kTagProperty = "tag";
constexpr int kMinimumUploads = 1;
constexpr int kMaximumUploads = 20;

} // namespace

QVOverrideOptionsViewController::QVOverrideOptionsViewController(QWidget* parent) : QWidget(parent)
{
    m_alert = [this](const QString& text) { QMessageBox::warning(this, QString(), text); };
    m_overrideSlider = new TMSliderNeoControlSmall;
    m_overrideSlider->setAccessibleName(tr("Upload override"));
    m_overrideUploadStepper = new QSpinBox;
    m_overrideUploadStepper->setRange(kMinimumUploads, kMaximumUploads);
    // Set before the signals are connected below, so this starting value leaves m_overrideUpload
    // unset.
    m_overrideUploadStepper->setValue(kDefaultOverrideUpload);
    m_inputSpecWordTextField = new QLineEdit;
    m_inputSpecWordTextField->setPlaceholderText(tr("Folder or file name"));
    m_addButton = new QPushButton(tr("Add"));
    m_words = new QStringListModel(this);
    m_specWordsTable = new QListView;
    m_specWordsTable->setModel(m_words);
    m_specWordsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* delegate = new SpecWordDelegate(m_specWordsTable);
    m_specWordsTable->setItemDelegate(delegate);

    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(m_overrideSlider);
    switchRow->addStretch();
    switchRow->addWidget(makeDefaultButton(kDefaultSwitchTag));
    auto* uploadRow = new QHBoxLayout;
    uploadRow->addWidget(m_overrideUploadStepper);
    uploadRow->addStretch();
    uploadRow->addWidget(makeDefaultButton(kDefaultUploadTag));
    auto* wordRow = new QHBoxLayout;
    wordRow->addWidget(m_inputSpecWordTextField, 1);
    wordRow->addWidget(m_addButton);
    auto* form = new QFormLayout;
    form->addRow(tr("Upload override:"), switchRow);
    form->addRow(tr("Parallel uploads:"), uploadRow);
    form->addRow(tr("Special words:"), wordRow);
    // Installing the outer layout on the pane also gives a parent, and so an owner, to the widgets
    // created above without one.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_specWordsTable, 1);

    connect(m_overrideSlider, &TMSliderNeoControl::action, this, &QVOverrideOptionsViewController::enableOverrideUpload);
    connect(m_overrideUploadStepper, &QSpinBox::valueChanged, this, &QVOverrideOptionsViewController::stepperValue);
    connect(m_addButton, &QPushButton::clicked, this, &QVOverrideOptionsViewController::addButtonClick);
    connect(m_inputSpecWordTextField, &QLineEdit::returnPressed, this, &QVOverrideOptionsViewController::addButtonClick);
    // View rows match positions in m_specPathList, so the row number alone identifies the word.
    connect(delegate, &SpecWordDelegate::removeClicked, this,
            [this](const QModelIndex& index) { removeWordAtRow(index.row()); });
}

QPushButton* QVOverrideOptionsViewController::makeDefaultButton(int tag)
{
    auto* button = new QPushButton(tr("Default"));
    // The tag is kept twice: as a property for defaultButton() to search by, and in the lambda for
    // the click.
    button->setProperty(kTagProperty, tag);
    connect(button, &QPushButton::clicked, this, [this, tag] { defaultButtonAction(tag); });
    m_defaultButtons << button;
    return button;
}

// Returns null for a tag that no button was made with.
QPushButton* QVOverrideOptionsViewController::defaultButton(int tag) const
{
    for (QPushButton* button : m_defaultButtons) {
        if (button->property(kTagProperty).toInt() == tag)
            return button;
    }
    return nullptr;
}

void QVOverrideOptionsViewController::setSpecWords(const QStringList& words)
{
    // Later edits change only m_specPathList, so specWords() goes on returning the words as they
    // were loaded.
    m_specWords = words;
    m_specPathList = words;
    reloadTable();
}

void QVOverrideOptionsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

// Unset values are treated differently: an unset switch is shown as on and recorded as on by its
// action, while an unset count is shown as 2 and remains unset.
void QVOverrideOptionsViewController::viewWillAppear()
{
    // Setting the switch runs its action: the controls follow the state.
    m_overrideSlider->setState(m_overrideEnable.value_or(true));
    // Showing the count does not set it: an unset count stays unset.
    const QSignalBlocker blocker(m_overrideUploadStepper);
    // The stepper clamps to 1 to 20: a stored 50 would show as 20, with m_overrideUpload still 50
    // until the stepper is changed.
    m_overrideUploadStepper->setValue(m_overrideUpload.value_or(kDefaultOverrideUpload));
    reloadTable();
}

void QVOverrideOptionsViewController::enableOverrideUpload()
{
    const bool on = m_overrideSlider->state();
    m_overrideUploadStepper->setEnabled(on);
    m_inputSpecWordTextField->setEnabled(on);
    m_overrideEnable = on;
}

// The other places that set the stepper once it is connected block its signals, so showing a count
// does not end up here.
void QVOverrideOptionsViewController::stepperValue() { m_overrideUpload = m_overrideUploadStepper->value(); }

void QVOverrideOptionsViewController::defaultButtonAction(int tag)
{
    // The count is stored explicitly because the signal is blocked, and would not fire anyway if
    // the stepper already showed 2. An unset count, displayed as 2, thus becomes a set 2 on this
    // click.
    if (tag == kDefaultUploadTag) {
        const QSignalBlocker blocker(m_overrideUploadStepper);
        m_overrideUploadStepper->setValue(kDefaultOverrideUpload);
        m_overrideUpload = kDefaultOverrideUpload;
    } else if (tag == kDefaultSwitchTag) {
        // The member is not written here: the switch's action leads to enableOverrideUpload, which
        // stores the value and disables the inputs.
        m_overrideSlider->setState(false);
    }
}

void QVOverrideOptionsViewController::addButtonClick()
{
    const QString word = m_inputSpecWordTextField->text();
    // The comparison is exact and case-sensitive: "hipaa" is refused as a built-in word, "Hipaa"
    // is not.
    if (m_constPaths.contains(word) || m_specPathList.contains(word)) {
        m_alert(kAlreadyExist);
        return;
    }
    // An empty word passes the duplicate check, so it is stopped here and the list stays as it
    // was.
    if (!word.isEmpty())
        m_specPathList << word;
    reloadTable();
}

void QVOverrideOptionsViewController::removeWordAtRow(int row)
{
    // An invalid index has row -1 and removes nothing.
    if (row >= 0 && row < m_specPathList.size())
        m_specPathList.removeAt(row);
    reloadTable();
}

// Replacing the strings resets the model, so indexes taken from it earlier must not be used
// afterwards.
void QVOverrideOptionsViewController::reloadTable() { m_words->setStringList(m_specPathList); }
