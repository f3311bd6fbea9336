#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A row cell of the folder list with a text field and one button (browse for
// the row's folder, or remove the row); the list's controller fills both.
class QVFolderNeoCell : public QWidget {
    Q_OBJECT
public:
    explicit QVFolderNeoCell(QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_textField; }
    QToolButton* button() const { return m_button; }
    void setButton(QToolButton* button);

private:
    QLineEdit* m_textField = nullptr;
    QToolButton* m_button = nullptr;
};
