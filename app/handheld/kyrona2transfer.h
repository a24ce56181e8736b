#pragma once

#include "kyrona2transfercontroller.h"
#include "kyuuid.h"

#include <QCheckBox>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class Kyrona2TransferHost;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class UserClass;

// The modal dialog that copies the handheld's sessions into the window's
// database. Each step is a slot that queues the next on its own turn of the
// event loop: identify the handheld and its user, wait for the user's
// choice, read and parse the dump, convert the records one by one, then
// close, deleting the handheld's sessions when asked and safe.
class Kyrona2Transfer : public QDialog
{
    Q_OBJECT
public:
    // Layout constants, scaled once.
    struct K
    {
        K();
        int margin, labelY, width, height, messageHeight, transferHeight, detailHeight;
        int progressHeight, progressY, triangleY, lineY, buttonHeight, bottomHeight;
        int barWidth, barHeight, comboX, groupHeight, advancedGroupHeight, groupY, groupX;
        int syncY, deleteY, advancedY, wipeY, groupWidth, comboWidth, comboHeight;
        int infoHeight, warningHeight;
    };

    // The bottom strip: alert icon, in-use text and the buttons.
    class Bottom : public QWidget
    {
    public:
        explicit Bottom(QWidget *parent)
            : QWidget(parent)
        {}
    };

    // The check box that opens and closes the detail table, drawn as a
    // disclosure triangle.
    class DisclosureTriangle : public QCheckBox
    {
    public:
        explicit DisclosureTriangle(const QString &text, QWidget *parent)
            : QCheckBox(text, parent)
        {}

    protected:
        void paintEvent(QPaintEvent *event) override;
    };

    explicit Kyrona2Transfer(Kyrona2TransferHost *host);
    ~Kyrona2Transfer() override;

    // The coherence bar of one detail row, w × h pixels over `background`.
    QImage coherenceBar(int w, int h, int low, int medium, const QColor &background) const;

    Kyrona2TransferController &controller() { return m_controller; }
    const K &layoutValues() const { return m_k; }
    bool isBusy() const { return m_busy; }
    bool wipeFlag() const { return m_wipeFlag; }

public slots:
    void continued();
    void doSync();
    void doSync2();
    void doWipe();
    void onTransferTimer();
    void allTransferred();
    void toDatabase();
    void showDetail(int state);
    void allDone();
    void allDone2();
    void allDone2Close();
    void allDoneWithClosingString();
    void allDone3();
    void onCancel();
    // Gives up the transfer under way: the handheld keeps its sessions.
    void cancelTransfer();
    void reject() override;
    void onAdvanced();
    void onDeleteCheckBox(bool checked);
    void onUserChanged(int index);
    void onWipeStatus(int phase, int status, int percent);
    void onSetUserResult(int status, QString userId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void reset();
    void hideAll();
    void infoExit(const QString &text);
    void updateUserComboBox();
    void setBusy(bool busy);
    void spinner();
    void sizeTo(int height);
    void closeAfterParse();
    void dropCancel();
    QString processedText() const;

    K m_k;
    Kyrona2TransferController m_controller;
    int m_sessionCount = 0;
    Kyrona2TransferHost *m_host;
    QTimer *m_transferTimer = nullptr;
    int m_processed = 0;
    QGroupBox *m_groupBox;
    QLabel *m_infoLabel;
    QLabel *m_userLabel;
    QLabel *m_warningLabel;
    QProgressBar *m_progressBar;
    Bottom *m_bottom;
    QLabel *m_alertIcon;
    QLabel *m_inUseLabel;
    QDialogButtonBox *m_buttonBox;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
    QPushButton *m_advancedButton;
    DisclosureTriangle *m_triangle;
    QFrame *m_line;
    QTableWidget *m_table = nullptr;
    QComboBox *m_userCombo;
    QCheckBox *m_deleteCheckBox;
    QCheckBox *m_syncCheckBox;
    bool m_wipeFlag = false;
    bool m_deleteFlag = true;
    QList<QColor> m_lowColours;
    QList<QColor> m_mediumColours;
    QList<QColor> m_highColours;
    QString m_fontFamily;
    // By id: the user list replaces its records while the dialog runs.
    UserId m_chosenUserId;
    bool m_busy = false;
    // From the start of the dump to the last record converted: Cancel ends it.
    bool m_transferring = false;
};
