#include "app/menu/QVBackupNeoTextField.h"

QVBackupNeoTextField::QVBackupNeoTextField(int tag, QWidget* parent)
    : QVSelectableNeoTextField(QStringLiteral("OPEN RESTORE"), tag, parent)
{
    // Other tags show the link but do nothing when it is activated.
    setEnabled(startsRestore());
}
