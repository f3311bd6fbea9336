#pragma once

#include "app/menu/QVSelectableNeoTextField.h"

// The backup status panel's "OPEN RESTORE" link: with tag 100 it starts the
// restore application; with any other tag it does nothing.
class QVBackupNeoTextField : public QVSelectableNeoTextField {
    Q_OBJECT
public:
    static constexpr int kTagOpenRestore = 100;

    explicit QVBackupNeoTextField(int tag = kTagOpenRestore, QWidget* parent = nullptr);
    LinkAction action() const override { return LinkAction::StartRestore; }

    bool startsRestore() const { return tag() == kTagOpenRestore; }
};
