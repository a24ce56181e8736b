#pragma once

#include "upgradedatabase.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>

class DocumentController;
class QLabel;
class QProgressBar;
class QPushButton;
class UpgradeDatabase;
class UpgradeHost;

// The modal window that runs the conversion of a database of an older
// layout on its own thread, shows its progress and offers Cancel. Its run
// ends with kCancelled, kConverted (the new file or the raised original is
// complete) or kNotConverted (refused or failed: the reason has been shown).
class UpgradeDatabaseDialog : public QDialog, public UpgradeRun
{
    Q_OBJECT
public:
    static constexpr int kCancelled = -1;
    static constexpr int kConverted = 0;
    static constexpr int kNotConverted = 1;

    // Stands in for the whole dialog run when installed (tests).
    using Conversion = std::function<int(DocumentController *controller, int version)>;

    UpgradeDatabaseDialog(UpgradeHost *host, int version);
    ~UpgradeDatabaseDialog() override;

    // The installed conversion if any, else this dialog's modal run.
    static int runConversion(DocumentController *controller, UpgradeHost *host, int version);
    static bool available() { return true; }
    // An empty function removes the installed conversion.
    static void install(Conversion conversion);

    UpgradeDatabase *thread() const { return m_thread; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *button() const { return m_button; }
    QLabel *label() const { return m_label; }

public slots:
    void setPB(int val);
    void allDone();
    void dostart();
    void exitApp();
    void closeEvent(QCloseEvent *event) override;

protected:
    // Escape would end the run as finished while the thread still works.
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override {}

private:
    UpgradeDatabase *m_thread = nullptr;
    UpgradeHost *m_host;
    QProgressBar *m_bar;
    QPushButton *m_button;
    QLabel *m_label;
    QLabel *m_icon;
    // The last share the thread reported; written on its thread.
    std::atomic<int> m_reportedPercent{-1};
};
