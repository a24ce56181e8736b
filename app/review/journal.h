#pragma once

#include <QDialog>

// The journal dialog of a document window as the recording's end sees it:
// an open dialog's entry is applied before the session is stored.
class Journal : public QDialog
{
public:
    using QDialog::QDialog;

    // Stores the entry being edited.
    virtual void apply() = 0;
};
