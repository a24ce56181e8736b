#pragma once

#include "ui_printing.h"

#include <QDialog>

class PrintDocument;
class QAbstractButton;
class QLabel;
struct PrintOptions;

// The first step of a print job: which strips each session gets, and how
// many pages that makes. Clicks change the job's options at once; only OK
// stores them in the settings.
class PrintDialog : public QDialog
{
    Q_OBJECT
public:
    PrintDialog(PrintDocument *job, QWidget *parent, PrintOptions *options);
    ~PrintDialog() override;

    Ui_Printing form;
    // Shown when the system knows no printer; null otherwise.
    QLabel *printerWarning = nullptr;

public slots:
    void finished();
    void onButtonBox(QAbstractButton *button);
    void onCheckBox();

private:
    void showPageCount();

    PrintDocument *m_job;
    PrintOptions *m_options;
};
