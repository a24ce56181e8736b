#pragma once

#include <QDialog>

class Kyrona2Transfer;
class Kyrona2TransferController;
class QCheckBox;
class QGroupBox;
class QLabel;

// The sheet that shows whom the handheld belongs to and offers to wipe it;
// its result (1 or 0) is the transfer's wipe flag.
class Kyrona2Advanced : public QDialog
{
    Q_OBJECT
public:
    Kyrona2Advanced(Kyrona2Transfer *transfer, const Kyrona2TransferController &controller,
                    bool wipe);

    QLabel *userLabel() const { return m_userLabel; }
    QLabel *idLabel() const { return m_idLabel; }
    QCheckBox *wipeCheckBox() const { return m_wipe; }

public slots:
    void onOK();

private:
    Kyrona2Transfer *m_transfer;
    const Kyrona2TransferController &m_controller;
    QGroupBox *m_groupBox;
    QLabel *m_userLabel;
    QLabel *m_idLabel;
    QCheckBox *m_wipe;
};
