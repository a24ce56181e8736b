#pragma once

#include <QDialog>

// The journal dialog of a document window as the recording's end and the
// menu states see it: an open dialog's entry is applied before the session
// is stored, and its session cannot be shown while a recording runs.
class Journal : public QDialog
{
public:
    using QDialog::QDialog;

    // Stores the entry being edited.
    virtual void apply() = 0;
    // The control that shows the entry's session.
    virtual void setViewSessionEnabled(bool enabled) = 0;
};
