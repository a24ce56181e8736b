#pragma once

#include <QDialog>

class Inspector;
class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;

// Moves the session in view of the inspector to another start date and
// time, within the limits: not in the future, at most 1800 days back.
class DateTimeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DateTimeDialog(Inspector *inspector);

    QDateTimeEdit *editor() const { return m_edit; }
    QDialogButtonBox *buttons() const { return m_buttons; }

public slots:
    void onAccepted();
    void onRejected();

private:
    Inspector *m_inspector;
    QLabel *m_caption = nullptr;
    QDateTimeEdit *m_edit = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
