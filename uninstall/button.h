#pragma once

#include "uninstaller.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The Uninstall window and its controller: one click removes everything
// the program installed or wrote, the database folder only when its box is
// ticked.
class button : public QWidget
{
    Q_OBJECT
public:
    explicit button(Uninstaller::Setup setup, QWidget *parent = nullptr);

    // The preparation once the window exists. False when a program of the
    // family runs: the alert has been shown and nothing may be removed.
    bool awakeFromNib();
    // True when none of the programs runs.
    bool checkProcesses();

    // The status the program ends with: non-zero when something stayed.
    int exitStatus() const { return m_exitStatus; }
    bool allDoneState() const { return bAllDone; }
    bool removing() const { return doingIt; }
    const Uninstaller::Result &result() const { return m_result; }

    QProgressBar *progress = nullptr;
    QPushButton *uninstallButton = nullptr;
    QCheckBox *removeDatabase = nullptr;
    QPushButton *helpButton = nullptr;
    QLabel *label = nullptr;
    QPushButton *quitButton = nullptr;

signals:
    // The program is to end with this status.
    void finished(int status);

public slots:
    void uninstall();
    void doUninstall();
    void allDone();
    void doHelp();
    void doQuit();
    void removeDatabaseChanged(bool checked);

private:
    Uninstaller m_uninstaller;
    Uninstaller::Result m_result;
    bool bAllDone = false;
    bool doingIt = false;
    bool bRemoveDatabase = false;
    bool m_removeDatabaseNow = false;
    int m_exitStatus = 0;
};
