#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QRadioButton;

namespace KyAssess {

class AssessmentView;

// Asks for the date of birth and the gender that the norm bands of an
// assessment are chosen by. exec() gives 0 after Ok and -1 otherwise.
class AssessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AssessDialog(AssessmentView *view);
    ~AssessDialog() override;

    // Enables Ok once the answers are complete and the year at least 10 back.
    void validate();

    AssessmentView *view;
    QComboBox *yearBox = nullptr;
    QComboBox *monthBox = nullptr;
    QComboBox *dayBox = nullptr;
    int year = 0;
    int month = 0;
    int day = 0;
    QRadioButton *femaleButton = nullptr;
    QRadioButton *maleButton = nullptr;
    QDialogButtonBox *buttons = nullptr;

public slots:
    void slotAccept();
    void slotReject();
    void slotValidate(int index);
    void slotValidate(bool checked);
    // Escape ends the dialog as Cancel does, not as Ok.
    void reject() override;
};

} // namespace KyAssess
