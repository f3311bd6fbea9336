/*
 * Supplies a line edit for renaming and preselects the part before the extension. The selection is
 * set twice: at once, and again from a zero timer after the view has made its own. The timer is
 * bound to the editor, so it is dropped if the editor is destroyed first.
 */
#include "app/browserkit/BrowserNameDelegate.h"

#include "app/browserkit/BrowserPaths.h"

#include <QLineEdit>
#include <QTimer>

QWidget* BrowserNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* editor = new QLineEdit(parent);
    editor->setFrame(true);
    return editor;
}

void BrowserNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    // An editor of another class is filled by the base delegate.
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString name = index.data(Qt::EditRole).toString();
    line->setText(name);
    // For "report.txt" this is 6, which leaves ".txt" outside the selection.
    const int length = browserkit::paths::baseNameLength(name);
    line->setSelection(0, length);
    // The view selects the whole text once the editor has focus; select the base after it.
    QTimer::singleShot(0, line, [line, length] { line->setSelection(0, length); });
}
