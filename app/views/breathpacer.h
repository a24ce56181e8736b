#pragma once

#include "breathpacerhost.h"
#include "cwidgetclient.h"
#include "highdpi.h"
#include "kywidgets.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

class BreathPacer;
class KyTimer;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPaintEvent;
class UserModel;

// One of the pacer's four moving LED labels. Over the four sub-steps of an
// LED place it turns from its own image into its successor's, by a split
// line that moves along the direction of travel.
class PacerLabel : public KyLabel
{
    Q_OBJECT
public:
    enum Role
    {
        Hot,
        Bright,
        Dim,
        Next,
    };

    PacerLabel(BreathPacer *pacer, Role role, const KyPixmap &image);

    Role role() const { return m_role; }
    const KyPixmap &image() const { return m_image; }
    // The place of LED `index`; with -1 this label's place for the pacer's
    // current LED and direction. Places outside the column lie off the panel.
    QPoint offset(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The image this label turns into, or null when it has none.
    const KyPixmap *successor() const;

    BreathPacer *m_pacer;
    Role m_role;
    KyPixmap m_image;
};

// The narrow placeholder that stands where the pacer would be: its text runs
// downwards.
class BreathMarker : public KyFrame
{
    Q_OBJECT
public:
    BreathMarker(BreathPacerHost *doc, const QString &text);

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_width;
};

// The breath pacer beside the HRV graph: a lit LED travels down a column of
// fifteen and back up, one sweep per breath cycle, trailed by a bright and a
// dim LED and led by one that lights up gradually. Two buttons change the
// cycle by half a second; the cycle belongs to the current user.
class BreathPacer : public KyFrame, public Notifier
{
    Q_OBJECT
public:
    using seconds = BreathPacerHost::seconds;

    static constexpr int kLedCount = 15;
    static constexpr int kSubSteps = 4;
    static constexpr double kMinCycle = 4.0;
    static constexpr double kMaxCycle = 30.0;

    BreathPacer(BreathPacerHost *doc, BreathMarker *marker);
    ~BreathPacer() override;

    void init(bool show);
    void setShow(bool show);
    void start();
    void stop();
    void startNewTimer();
    // Opens the cycle dialog.
    void resetTime();
    // A cycle time chosen in the dialog.
    void doResetTime(seconds cycle);
    void setupButton(KyPushButton *button, const QString &toolTip, const KyPixmap &icon);

    // The interval of one tick for a cycle: a sweep down and back up is
    // 2 x 14 LED moves of 4 sub-steps each.
    static double tickSecs(double cycleSecs);

    // State, for the window and for tests.
    bool isRunning() const { return m_timer != nullptr; }
    KyTimer *stepTimer() const { return m_timer; }
    double cycle() const { return m_cycle; }
    int ledIndex() const { return m_index; }
    int subStep() const { return m_subStep; }
    bool goingDown() const { return m_down; }
    bool showRequested() const { return m_showRequested; }
    bool showAllowed() const { return m_showAllowed; }
    PacerLabel *label(PacerLabel::Role role) const { return m_labels.at(int(role)); }
    const KyPixmap &offImage() const { return m_offImage; }
    KyPushButton *fasterButton() const { return m_faster; }
    KyPushButton *slowerButton() const { return m_slower; }
    BreathMarker *marker() const { return m_marker; }

    // Place of LED `index`, or the off-panel place for any other index.
    static QPoint ledPlace(int index);

signals:
    void timeChanged();

public slots:
    void next();
    void onButton(bool checked);

private:
    // The current user's cycle, or the user model's default user's when no
    // user is current.
    double userCycle() const;
    // Stores the pacer's cycle for the current user when it differs there.
    void storeIfChanged();

    BreathPacerHost *m_doc;
    BreathMarker *m_marker;
    UserModel *m_users;
    KyTimer *m_timer = nullptr;
    double m_cycle = 10.0;
    int m_index = 0;
    bool m_down = true;
    int m_subStep = 0;
    QList<PacerLabel *> m_labels;
    KyPixmap m_offImage;
    KyPushButton *m_faster = nullptr;
    KyPushButton *m_slower = nullptr;
    bool m_showRequested = true;
    bool m_showAllowed = true;
};

// Sets the breath cycle time directly, in half seconds from 4 to 30.
class BreathSecondsDialog : public QDialog
{
    Q_OBJECT
public:
    using seconds = BreathPacerHost::seconds;

    BreathSecondsDialog(BreathPacer *pacer, BreathPacerHost *doc, seconds cycle);

    QDoubleSpinBox *spinBox() const { return m_spin; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *label() const { return m_label; }

public slots:
    void onAccepted();
    void onRejected();

private:
    QLabel *m_label;
    QDoubleSpinBox *m_spin;
    QDialogButtonBox *m_buttons;
    BreathPacer *m_pacer;
    BreathPacerHost *m_doc;
    seconds m_cycle;
};
