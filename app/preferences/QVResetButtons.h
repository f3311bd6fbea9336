#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <map>

class QLineEdit;
class QSpinBox;
class QToolButton;
class QWidget;

// The reset buttons beside the settings of a pane: each carries a tag and
// puts its setting's default value into the controls (the value reaches the
// settings when the user saves). Also the small layout helpers the panes share.
class QVResetButtons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A reset button for `tag`; `reset` puts the default into the controls.
    QToolButton* make(int tag, std::function<void()> reset);
    // Runs the reset of `tag`; false for a tag no button carries.
    bool reset(int tag) const;

    // A number field with its arrows, limited to [minimum, maximum].
    static QSpinBox* numberField(int minimum, int maximum);
    // An address field wide enough for `placeholder`, which it shows while empty.
    static QLineEdit* addressField(const QString& objectName, const QString& placeholder);
    // The widgets side by side, left-aligned.
    static QWidget* row(std::initializer_list<QWidget*> widgets);

private:
    std::map<int, std::function<void()>> m_resets;
};
