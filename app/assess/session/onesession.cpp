/*
 * Runs one assessment from its instruction page through the recording to the beat review, for both
 * kinds. enterState() drives it: stateChanged() does the work of leaving one state for the next,
 * then the state is set, then setButtons() adapts the panel. Beats arrive in slotRealIbi(), which
 * stores them, adjusts the graph's range and asks the kind whether enough has been recorded. Once
 * the core has stopped, doSessionFinished() computes the result and opens the review. A session
 * does not delete itself; it queues its end, which the view carries out later.
 */
#include "onesession.h"

#include "asessionmanager.h"
#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "kyassessment.h"
#include "kyccore.h"
#include "kylog.h"
#include "kywidgets.h"
#include "oneassessment.h"
#include "preferencesmodel.h"
#include "reviewsession.h"
#include "sensormanager.h"
#include "sessionclock.h"
#include "sessionhrvgraph.h"
#include "statusandcontrol.h"
#include "usersettings.h"
#include "waves.h"
#include "widgetstyle.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>

#include <cmath>

namespace KyAssess {

namespace {

using Controller = StatusAndControl::Controller;

// Without a store the value is invalid and converts to false or 0, so callers have to choose a
// default that suits that.
QVariant setting(const QString &key)
{
    PreferencesModel *store = UserSettings::store();
    return store ? store->get(key) : QVariant();
}

// The panel of the view's session strip; null while the view has none.
StatusAndControl *strip(const AssessmentView *view)
{
    return view ? view->statusStrip : nullptr;
}

void showControl(StatusAndControl *panel, Controller id, bool visible)
{
    panel->controller(id, __LINE__, visible);
}

// The loop relies on Start and Minutes being the first and last controls of the enum; one added
// outside that span would stay visible.
void hideAll(StatusAndControl *panel)
{
    for (int id = StatusAndControl::Start; id <= StatusAndControl::Minutes; ++id)
        showControl(panel, Controller(id), false);
}

int bpmOf(double intervalMs)
{
    // The fraction is dropped: 1000 ms gives 60 and 850 ms gives 70. The test keeps an interval of
    // zero from dividing.
    return intervalMs < 0.1 ? 0 : int(60000 / intervalMs);
}

// Rounds a raised top of the rate range up to a multiple of 5.
int roundUpTo5(int value)
{
    // 81 becomes int(85.95) = 85 and stays 85, while 84 becomes int(88.95) = 88 and is cut to 85.
    return value % 5 == 0 ? value : (int(value + 4.95) / 5) * 5;
}

Merivo::ibi_t rangeMarked(double interval, int type)
{
    return Merivo::ibi_t(interval, type, Merivo::ibi_t::rangeArtifact(interval));
}

} // namespace

// The timer is only prepared here; it starts when the session leaves Calibrating. The pulse
// setting is stored as "hide", so a missing value shows the pulse.
OneSession::OneSession(AssessmentView *assessmentView)
    : QWidget(assessmentView)
    , view(assessmentView)
{
    setObjectName(QStringLiteral("OneSession"));
    spareBelow = KyHiDPI(60);
    if (view->currentPageSize().isValid())
        view->resize(view->currentPageSize());
    view->sensorProblem = 0;
    showPulse = !setting(QStringLiteral("AssessHidePulse")).toBool();
    sessionTimer.setInterval(AssessClock::current().periodMs(50));
    connect(&sessionTimer, &QTimer::timeout, this, &OneSession::slotSessionTimer);
}

OneSession::~OneSession()
{
    // The core goes first: closed and its threads joined, no SDK thread can
    // still write the counters of a session being destroyed.
    delete manager;
    manager = nullptr;
    // The Back button is a child of the view, so it would stay on the page if it were not deleted
    // here.
    delete backButton;
    backButton = nullptr;
    // This is read before the flag is cleared, because the lock state is reported further down
    // only for a session that was recording.
    const bool wasRecording = view->isRecording();
    view->setRecording(false);
    // In a destructor these virtual calls reach the OneSession versions, as the subclass part is
    // already gone. A subclass that needs its own cleanup has to do it in its own destructor.
    // Closed also removes an open review without queuing a finish.
    stateChanged(state, Closed);
    state = Closed;
    setButtons();
    // A session frees the sensor lock only when its own window holds it.
    SensorManager *sensors = SensorManager::getInstance();
    if (sensors && view->controller && sensors->getSemaphoreDatabaseLock() == view->controller)
        sensors->setSemaphoreDatabaseLock(nullptr);
    if (wasRecording)
        view->setLockState(1);
    if (QScrollArea *area = view->scrollArea())
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollPolicy(Qt::ScrollBarAsNeeded);
}

// stateChanged() still sees the old state in the member, and setButtons() sees the new one along
// with whatever stateChanged() created or removed. Entering the current state again is not a
// no-op: Reviewing to Reviewing stores the record.
void OneSession::enterState(State to)
{
    stateChanged(state, to);
    state = to;
    setButtons();
}

bool OneSession::storeRecord()
{
    // A record that never reached the finishing step, or one the SDK could
    // not compute, would leave a row of zeros.
    if (!resultComputed || !record || record->type() == Merivo::kAssessmentNotComputed ||
        !view->database)
        return false;
    // An id is created just for a record that has none, so a result stored again after editing
    // keeps the id it had.
    if (record->sessionId.isNull())
        record->sessionId = SessionId::create();
    AssessmentTable::toDatabase(*record, *view->database, view->currentUser);
    return true;
}

// Stop, a sensor error, a timeout and a completed recording all end the core through here, and
// several of them can happen in one recording.
void OneSession::stopCoreOnce()
{
    coreStopping = true;
    if (manager)
        manager->stopOnce();
}

int OneSession::ppgBlockSize() const
{
    const int reported = manager ? manager->ppgBlockSize.load() : 0;
    return reported > 0 ? reported : ASessionManager::kBlockSize;
}

// Callers are still inside the session's own handlers when they ask for the end, so the work is
// left to the event loop. If two finishes are queued and the first deletes the session, the second
// finds a null pointer and does nothing.
void OneSession::queueFinish()
{
    // Aimed at the card: a card or session deleted meanwhile never runs it.
    QPointer<OneSession> self(this);
    AssessmentView *target = view;
    QObject *receiver = view->cardOf(this);
    QTimer::singleShot(0, receiver ? receiver : view, [self, target] {
        if (self)
            target->finishSession(self);
    });
}

QSize OneSession::pageArea() const
{
    return view->currentPageSize().isValid() ? view->currentPageSize() : size();
}

// For a page of 1000 by 800 and a share of 0.2 the plot is 750 by 25 + 160 = 185. The widget
// starts at x 100 and measures 790 by 225, leaving 40 pixels to the left of the plot and 40 below
// it.
HrvRects OneSession::graphRects(double heightShare)
{
    const QSize page = pageArea();
    const int plotWidth = int(0.75 * page.width());
    const int plotHeight = int(25 + heightShare * page.height()) - hrvPlotCut;
    return {
        QRect(int(0.1 * page.width()), int(hrvGraphTop()), plotWidth + 40, plotHeight + 15 + 25),
        QRect(40, 0, plotWidth, plotHeight)};
}

int OneSession::visibleHeight() const
{
    // Sessions never scroll sideways: no horizontal bar takes a share.
    if (QScrollArea *area = view->scrollArea())
        return area->maximumViewportSize().height();
    return pageArea().height();
}

// The position is calculated from the rectangles and not read from the widgets, because
// postSetup() fits the layout before the graphs exist.
int OneSession::lowestGraphBottom()
{
    const HrvRects r = hrvGraphRect();
    if (!showPulse)
        return r.widget.bottom();
    const int plot = PulseGraph::kPlotHeight - pulsePlotCut;
    return r.widget.bottom() + PulseGraph::kGap + PulseGraph::kLabelHeight + plot - 1;
}

// The old record is deleted here. A caller may still build the new one from the old, since the
// argument is complete before the call begins.
void OneSession::replaceRecord(AssessmentRecord *next)
{
    delete record;
    record = next;
}

// The base version keeps the tallies and leaves the decision to the kinds, so an override has to
// call it first. Beats outside the range count as artifact time, and lastGoodBeatMs lets the
// breathing guide notice a gap.
bool OneSession::isSessionComplete(Merivo::ibi_t beat)
{
    if (!Merivo::ibi_t::failsRangeRule(beat.ibi)) {
        goodSeconds += beat.ibi / 1000;
        lastGoodBeatMs = measurementClock.elapsedMs();
    } else {
        artifactSeconds += beat.ibi / 1000;
    }
    return false;
}

void OneSession::doIbiReady(Merivo::ErrorType, Merivo::SensorType) {}

// This is separate from the constructor because it calls virtual functions, such as aType() and
// picName(), which would not reach the subclass from there. The sensor lock is tested first, so a
// refusal leaves nothing built.
bool OneSession::setup()
{
    SensorManager *sensors = SensorManager::getInstance();
    if (sensors && sensors->getSemaphoreDatabaseLock()) {
        SensorManager::lockedMessage();
        return false;
    }
    replaceRecord(new AssessmentRecord(aType(), this));

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // The page covers the view from its origin and shows from its top left,
    // wherever the list before it was scrolled to: nothing of the cards may
    // show beside it.
    if (QScrollArea *area = view->scrollArea()) {
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
    }
    setGeometry(QRect(QPoint(0, 0), view->size()).adjusted(0, 0, 0, 5));

    // The text starts 110 pixels to the right of the picture's left edge: 210 on a page 1000 wide.
    // Both places are remembered, as fitToVisibleHeight() may move the two and has to be able to
    // put them back.
    instructionPlace = QPoint(int(110 + 0.1 * width()), 100);
    instructionText = AssessmentView::addText(this, instructions(), instructionPlace, 16, QColor(),
                                              AssessmentView::LeftEdge, QSize());
    if (StatusAndControl *panel = strip(view))
        panel->assessData()->setCallback(this, [this](QPushButton *button) { on_Button(button); });
    enterState(Idle);

    backButton = new QPushButton(tr("Back"), view);
    WidgetStyle(backButton, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    backButton->move(KyHiDPI(QPoint(15, 5)));
    connect(backButton, &QPushButton::released, this, &OneSession::slotBackButton);
    auto *backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), this);
    // With the window as context the key works wherever the focus is in that window, not just on
    // this page.
    backspace->setContext(Qt::WindowShortcut);
    connect(backspace, &QShortcut::activated, this, &OneSession::slotBackButton);
    backButton->show();

    picture = new KyLabel(this);
    picture->setPixmap(KyPixmap(picName()));
    picture->adjustSize();
    picturePlace = QPoint(int(0.1 * width()), int(0.05 * height()));
    picture->move(picturePlace);
    picture->show();
    return true;
}

// Subclasses call this after making their own widgets, because hrvGraphTop() may depend on them.
// The layout is fitted before the graphs are placed, and the page and view then grow if the lowest
// graph and its spare room need more height.
void OneSession::postSetup()
{
    show();
    fitToVisibleHeight();
    const HrvRects r = hrvGraphRect();
    hrvGraph = new SessionHrvGraph(this, this);
    hrvGraph->setGeometry(r.widget);
    hrvGraph->show();
    int bottom = hrvGraph->geometry().bottom();
    if (showPulse) {
        pulseGraph = new PulseGraph(this, this);
        pulseGraph->setPlotHeight(PulseGraph::kPlotHeight - pulsePlotCut);
        pulseGraph->place(r);
        pulseGraph->show();
        bottom = pulseGraph->geometry().bottom();
    }
    const int needed = bottom + spareBelow;
    resize(width(), qMax(height(), needed));
    if (view->height() < needed)
        view->resize(view->width(), needed);
    show();
}

void OneSession::on_resize(QSize size)
{
    fitToVisibleHeight();
    const HrvRects r = hrvGraphRect();
    if (hrvGraph)
        hrvGraph->setGeometry(r.widget);
    // With the pulse hidden, only the HRV graph is moved; the page's height and the scroll bar
    // stay as they are.
    if (!pulseGraph)
        return;
    pulseGraph->setPlotHeight(PulseGraph::kPlotHeight - pulsePlotCut);
    pulseGraph->place(r);
    view->setVerticalScrollPolicy(view->currentPageSize().height() >= height()
                                      ? Qt::ScrollBarAlwaysOff
                                      : Qt::ScrollBarAsNeeded);
    // The page's own height, not the view's: a page that grew with a larger
    // window gives the room back when the window shrinks again.
    const int h = qMax(pageArea().height(), pulseGraph->geometry().bottom() + spareBelow);
    resize(size.width(), h);
    view->resize(view->width(), h);
}

void OneSession::stateChanged(State from, State to)
{
    // Leaving Calibrating starts the timer whatever the next state is; slotSessionTimer() ignores
    // ticks once the session is past Measuring.
    if (from == Calibrating) {
        sessionTimer.start(AssessClock::current().periodMs(50));
        ppgCount = 0;
    }
    if (to == Calibrating && !warning)
        warning = new Warning(this);
    if (from == Calibrating || from == Preparing || from == Measuring) {
        if (to == Measuring) {
            // The beat that triggers the change is already stored, so measuring starts with the
            // next one. With 12 beats recorded the start is 12, and beats 0 to 11 belong to the
            // time before.
            measurementStart = record ? record->beats.size() : 0;
            if (hrvGraph)
                hrvGraph->recalcPath();
        } else if (to == Done) {
            // A recording that goes straight to Done has nothing to review, so the session is
            // brought to its end.
            queueFinish();
        }
    }
    if (from == Reviewing) {
        if (to == Reviewing) {
            // This is reached when the review saves or starts an edit, and after a recording that
            // completed by itself, which is already in Reviewing when its result is computed. A
            // recording stopped by hand comes from another state and is stored by the card when it
            // finishes.
            storeRecord();
        } else if (to == Done || to == Closed) {
            // Done may come from inside the review's own button handler.
            if (review && to == Done) {
                review->hide();
                review->deleteLater();
            } else {
                delete review;
            }
            review = nullptr;
            if (to == Done)
                queueFinish();
        }
    }
    if (from == Idle) {
        view->sensorProblem = 0;
        // The manager is made once, on the way out of Idle, after on_Button() has taken the sensor
        // lock. It then lives until the session is destroyed.
        if (to == Calibrating && !manager)
            manager = new ASessionManager(this);
    }
}

void OneSession::setButtons()
{
    StatusAndControl *panel = strip(view);
    if (!panel)
        return;
    switch (state) {
    case Idle:
        hideAll(panel);
        showControl(panel, StatusAndControl::Start, true);
        showControl(panel, StatusAndControl::Stop, true);
        panel->controllerEnable(StatusAndControl::Start, true);
        panel->controllerEnable(StatusAndControl::Stop, false);
        break;
    case Calibrating:
    case Preparing:
    case Measuring:
        // The base disables Start and leaves Stop and Cancel to the kinds, which differ in which
        // of the two they offer.
        panel->controllerEnable(StatusAndControl::Start, false);
        break;
    case Reviewing:
        hideAll(panel);
        showControl(panel, StatusAndControl::Edit, true);
        // While beats are being edited Report and Done are hidden, so the review cannot be left
        // with an edit open. Save becomes available once something has changed.
        if (review && review->editing) {
            for (Controller id :
                 {StatusAndControl::Save, StatusAndControl::Delete, StatusAndControl::Cancel})
                showControl(panel, id, true);
            panel->controllerEnable(StatusAndControl::Save, review->edited);
            panel->controllerEnable(StatusAndControl::Cancel, true);
            panel->controllerEnable(StatusAndControl::Edit, false);
        } else {
            showControl(panel, StatusAndControl::Report, true);
            showControl(panel, StatusAndControl::Done, true);
            panel->controllerEnable(StatusAndControl::Edit, true);
        }
        break;
    case Done:
    case Closed:
        hideAll(panel);
        showControl(panel, StatusAndControl::Start, true);
        showControl(panel, StatusAndControl::Stop, true);
        panel->controllerEnable(StatusAndControl::Start, false);
        panel->controllerEnable(StatusAndControl::Stop, false);
        break;
    }
}

void OneSession::on_Button(QPushButton *button)
{
    delete backButton;
    backButton = nullptr;
    const int type = button->property("type").toInt();
    StatusAndControl *panel = strip(view);
    switch (state) {
    case Calibrating:
    case Preparing:
    case Measuring:
        // Both buttons are disabled at once, since the core takes time to stop. The state does not
        // change here; it changes when slotSessionFinished() runs.
        if (type == StatusAndControl::Stop || type == StatusAndControl::Cancel) {
            if (panel) {
                panel->controllerEnable(StatusAndControl::Cancel, false);
                panel->controllerEnable(StatusAndControl::Stop, false);
            }
            stopCoreOnce();
        }
        break;
    case Idle:
        if (type == StatusAndControl::Start) {
            // Another window may have taken the sensor since the setup.
            SensorManager *sensors = SensorManager::getInstance();
            // The lock has to be held before Calibrating is entered, because that step creates the
            // manager. If it cannot be taken, the session stays Idle.
            if (!sensors || !sensors->takeSensorLock(view->controller)) {
                SensorManager::lockedMessage();
                return;
            }
            enterState(Calibrating);
        }
        break;
    case Reviewing:
        // The review acts first, and it may end the editing or move the session out of Reviewing.
        // The state is therefore tested again before the button is handled here.
        if (review)
            review->on_Button(button);
        if (state != Reviewing)
            break;
        if (type == StatusAndControl::Save && review && review->editing) {
            // The edited beats gave no result: nothing is stored.
            setButtons();
        } else if (type == StatusAndControl::Save || type == StatusAndControl::Edit) {
            // Entering Reviewing again stores the record and switches the panel between its
            // editing and viewing buttons.
            enterState(Reviewing);
        } else if (type == StatusAndControl::Done) {
            enterState(Done);
        } else if (type == StatusAndControl::Report) {
            QPointer<OneSession> self(this);
            AssessmentView *target = view;
            QObject *receiver = view->cardOf(this);
            QTimer::singleShot(0, receiver ? receiver : view, [self, target] {
                if (self)
                    target->reportSession(self);
            });
        }
        break;
    case Done:
    case Closed:
        break;
    }
}

// The finish is queued because the session's end also deletes the button whose signal is being
// handled.
void OneSession::slotBackButton()
{
    queueFinish();
}

void OneSession::slotIbiReady(int code, int sensorType)
{
    doIbiReady(Merivo::ErrorType(code), Merivo::SensorType(sensorType));
    StatusAndControl *panel = strip(view);
    if (sensorType != Merivo::kSensorHandheld) {
        // slotRealIbi() counts beats towards the end of calibration only when this flag is set, so
        // beats that arrive before it do not help to start the measurement. For the handheld
        // sensor it stays unset.
        sensorReady = true;
        if (panel)
            panel->controllerEnable(StatusAndControl::Cancel, true);
        return;
    }
    view->sensorProblem = 1;
    if (hrvGraph) {
        if (!hrvGraph->message)
            hrvGraph->message = new QLabel(hrvGraph);
        hrvGraph->message->setText(tr("Kyrona2 sensor unsupported. Stopping..."));
        hrvGraph->message->adjustSize();
        hrvGraph->message->show();
    }
    if (panel) {
        panel->controllerEnable(StatusAndControl::Cancel, false);
        panel->controllerEnable(StatusAndControl::Stop, false);
    }
}

void OneSession::slotSensorError(int code)
{
    Ky::debug() << "CCore::errString(error)" << KyCCore::errorText(code);
    view->sensorProblem = 2;
    stopCoreOnce();
}

void OneSession::slotSensorTimeout()
{
    // The first cause is kept: a timeout that follows a sensor error leaves the error's value in
    // place.
    if (view->sensorProblem == 0)
        view->sensorProblem = 3;
    stopCoreOnce();
}

void OneSession::slotPpg(QByteArray block, double seconds)
{
    if (pulseGraph)
        pulseGraph->onPpg(block, seconds);
}

// Two versions of the beat are used. The interval as received goes into the record, with an
// out-of-range mark that replaces the passed artifact value, while the filtered one decides about
// counting, the rate range and the drawing.
void OneSession::slotRealIbi(int interval, int artifact, int time)
{
    if (interval < 1)
        return;
    // The message goes when the fourth beat arrives, as the size is tested before that beat is
    // added.
    if (hrvGraph && warning && record->beats.size() > 2) {
        delete hrvGraph->message;
        hrvGraph->message = nullptr;
    }
    // The first accepted beat dates the recording, not the press of Start.
    if (!record->date.isValid())
        record->date = QDateTime::currentDateTime();
    const double ms = interval;
    record->beats.append(Merivo::ibi_t(
        ms, Merivo::ibi_t::kLive,
        Merivo::ibi_t::failsRangeRule(ms) ? int(Merivo::ibi_t::kOutOfRange) : artifact));
    const Merivo::ibi_t filtered = filter.filter(rangeMarked(ms, Merivo::ibi_t::kResampled));
    const bool counted = isCounted(filtered);
    if (artifact == 0 && sensorReady && counted)
        ++countedBeats;

    if (state == Preparing || state == Measuring) {
        if (counted) {
            const int rate = bpmOf(filtered.ibi);
            lowestBpm = qMin(lowestBpm, rate);
            highestBpm = qMax(highestBpm, rate);
            bool rebuild = false;
            // The range widens by one step per beat. With 60 to 70, a rate of 58 lowers the bottom
            // to (55 / 5) * 5 = 55, and a rate of 90 raises the top just to 75; later beats above
            // it raise it further.
            if (rate < minBpm) {
                minBpm = ((minBpm - 5) / 5) * 5;
                rebuild = true;
            } else if (rate > maxBpm) {
                maxBpm = roundUpTo5(maxBpm + 5);
                rebuild = true;
            }
            // The range also narrows, judged by the extremes so far and not by this beat. With a
            // bottom of 60 and a lowest rate of 68, the gap of 8 moves the bottom to 65.
            if (lowestBpm - minBpm > 5) {
                minBpm = ((minBpm + 5) / 5) * 5;
                rebuild = true;
            }
            if (maxBpm - highestBpm > 5) {
                maxBpm = roundUpTo5(maxBpm - 5);
                rebuild = true;
            }
            // The points already in the path were placed for the old range, so the path is built
            // again.
            if (rebuild && hrvGraph)
                hrvGraph->recalcPath();
        }
        if (hrvGraph) {
            if (counted) {
                hrvGraph->appendIbiToPath(hrvGraph->path, filtered);
                hrvGraph->repaint();
            }
            hrvGraph->update();
        }
        if (isSessionComplete(rangeMarked(ms, Merivo::ibi_t::kResampled))) {
            // The state changes before the core is told to stop, so beats that still arrive are
            // stored but no longer timed or drawn.
            enterState(Reviewing);
            stopCoreOnce();
        }
    }
    // The kind's step comes last, so a state it enters here applies from the next beat on.
    doRealIbi(artifact, time, filtered);
}

void OneSession::slotSessionTimer()
{
    if (state > Measuring)
        return;
    if (hrvGraph)
        hrvGraph->repaint();
    handleSessionTimer();
    if (pulseGraph)
        pulseGraph->update();
}

void OneSession::slotSessionFinished()
{
    doSessionFinished();
}

// Rates from 62 to 87 give a range of 60 to 90: int(87 + 9.9) = 96 is cut to 90, and 62 is cut to
// 60. A steady 60 would give 60 to 60 and becomes 60 to 70.
void OneSession::resultRange()
{
    int largest = 30;
    int smallest = 180;
    bool counted = false;
    for (const Merivo::ibi_t &beat : qAsConst(record->beats)) {
        if (!isCounted(beat))
            continue;
        counted = true;
        const int rate = bpmOf(beat.ibi);
        largest = qMax(largest, rate);
        smallest = qMin(smallest, rate);
    }
    if (counted) {
        if (largest % 10 != 0)
            largest = (int(largest + 9.9) / 10) * 10;
        smallest = (smallest / 10) * 10;
        // A steady rate would give an empty range that nothing can be drawn in.
        if (largest <= smallest)
            largest = smallest + 10;
    }
    maxBpm = largest;
    minBpm = smallest;
}

// The input is the current record together with the user data held by the view, so a changed user
// affects the next calculation. A gender value other than 1 is passed as kGenderOther.
Merivo::Assessment OneSession::recomputeAssessment(Merivo::ApplyCoherenceArtifact apply,
                                                   QVector<Merivo::ibi_t> *keptBeats)
{
    const KyAssessment::Computed result = KyAssessment::computeAssessment(
        record->beats.cbegin(), record->beats.cend(), Merivo::ChallengeLevels(view->challengeLevel),
        view->userGender == 1 ? Merivo::kGenderFemale : Merivo::kGenderOther, view->userAge,
        aType(), apply);
    if (keptBeats)
        *keptBeats = result.beats;
    return result.assessment;
}

void OneSession::doSessionFinished()
{
    hide();
    if (state == Idle) {
        enterState(Done);
        return;
    }
    // The range is taken from the recorded beats, before the record is replaced by one with the
    // beats the calculation kept.
    resultRange();
    QVector<Merivo::ibi_t> kept;
    const Merivo::Assessment result = recomputeAssessment(Merivo::kApplyArtifactPolicy, &kept);
    Merivo::CCore core;
    const float version = float(core.assessmentNorms()[0].version);
    // The new record takes over the date and the id of the old one, which is deleted once the new
    // one is complete.
    replaceRecord(new AssessmentRecord(this, result, record->date, record->sessionId, kept, version,
                                       view->userAge, view->userGender));
    resultComputed = true;
    sessionTimer.stop();
    // The review has to exist before Reviewing is entered, because setButtons() looks at it to
    // choose the controls.
    on_Review();
    enterState(Reviewing);
}

void OneSession::on_Review()
{
    if (!record->beats.isEmpty()) {
        review = new ReviewSession(this, view);
        review->show();
    } else {
        queueFinish();
    }
}

// Adds four seconds and rounds up to a multiple of 5000, with about 50 ms of tolerance. 61000
// gives 65000 exactly and is kept; 60000 gives int(68950) / 5000 = 13, so 65000; 61050 gives
// 70000. An empty list gives 5000.
double OneSession::roundedLengthMs(const QVector<Merivo::ibi_t> &beats)
{
    double total = 0;
    for (const Merivo::ibi_t &beat : beats)
        total += beat.ibi;
    double v = total + 4000;
    if (int(v) % 5000 != 0 || v - int(v) >= 0.1)
        v = (int(total + 8950) / 5000) * 5000;
    return v;
}

namespace {

// This is compared with the rounded length, which moves in steps of 5000, so 65000 is the first
// that passes. Beats adding up to 56050 ms reach it: 65000 / 5000 = 13.
constexpr double kShortestResultMs = 64000;

} // namespace

// HRV assessment --------------------------------------------------------------

HRVSession::HRVSession(AssessmentView *assessmentView)
    : OneSession(assessmentView)
{
    setObjectName(QStringLiteral("HRVSession"));
    // setup() puts a fresh record in its place and deletes this one.
    record = new AssessmentRecord(Merivo::kAssessmentHrv, this);
}

HRVSession::~HRVSession()
{
    if (StatusAndControl *panel = strip(view))
        showControl(panel, StatusAndControl::Minutes, false);
    delete clock;
    clock = nullptr;
}

int HRVSession::minutes() const
{
    StatusAndControl *panel = strip(view);
    if (!panel) {
        // Without a panel the stored duration stands, as the box would show it.
        const int stored = setting(QStringLiteral("HrvAssessmentDuration")).toInt();
        return stored > 0 ? stored : 10;
    }
    return int(panel->assessData()->getSetSessionDuration(StatusAndControl::minutes(0)).count());
}

// Only time from beats within the range counts. Ten minutes need 600 good seconds, so a recording
// with artifacts runs longer than the chosen time.
bool HRVSession::isSessionComplete(Merivo::ibi_t beat)
{
    OneSession::isSessionComplete(beat);
    return goodSeconds >= minutes() * 60;
}

HrvRects HRVSession::hrvGraphRect()
{
    return graphRects(0.2);
}

double HRVSession::hrvGraphTop()
{
    return picture ? picture->geometry().bottom() + 150 : 150;
}

void HRVSession::doRealIbi(int, int, Merivo::ibi_t)
{
    // Five counted beats end the calibration, and this kind goes to Measuring without a Preparing
    // phase. The calibration beats stay in the record, as nothing removes them later.
    if (state == Calibrating && countedBeats >= 5) {
        enterState(Measuring);
        measurementClock.restart();
    }
}

void HRVSession::handleSessionTimer()
{
    if (clock)
        clock->repaint();
}

QString HRVSession::subtitle()
{
    return QStringLiteral("Standardized Heart Rate Variability Measures");
}

QString HRVSession::instructions()
{
    return QStringLiteral("Breathe normally");
}

QString HRVSession::picName()
{
    return QStringLiteral(":/kyronaQt/resources/Assessment/resting_green_100");
}

QString HRVSession::smallPicName() const
{
    return QStringLiteral(":/kyronaQt/resources/Assessment/resting_grey_32");
}

bool HRVSession::setup()
{
    if (!OneSession::setup())
        return false;
    // The band is made before postSetup() so that the graphs created there are stacked above it.
    // The caption has to wait until afterwards, because it is placed from the HRV graph.
    band = new QWidget(this);
    band->move(0, int(hrvGraphTop() - 20));
    band->resize(width(), height() + 10);
    QPalette blue = band->palette();
    blue.setColor(QPalette::Window, QColor(QStringLiteral("#4195DB")));
    band->setPalette(blue);
    band->setAutoFillBackground(true);
    band->show();
    postSetup();
    AssessmentView::addText(this, QStringLiteral("Heart Rate Variability (HRV)"),
                            QPoint(hrvGraph->x(), hrvGraph->y() - 40), 13, QColor(),
                            AssessmentView::LeftEdge, QSize());
    return true;
}

void HRVSession::setButtons()
{
    OneSession::setButtons();
    StatusAndControl *panel = strip(view);
    if (!panel)
        return;
    switch (state) {
    case Idle: {
        showControl(panel, StatusAndControl::Minutes, true);
        panel->controllerEnable(StatusAndControl::Minutes, true);
        const QVariant stored = setting(QStringLiteral("HrvAssessmentDuration"));
        // The stored duration is put into the panel whenever Idle is entered, with 10 minutes if
        // nothing is stored; minutes() later asks the panel for it.
        panel->assessData()->getSetSessionDuration(
            StatusAndControl::minutes(stored.isValid() ? stored.toInt() : 10));
        break;
    }
    case Calibrating:
        showControl(panel, StatusAndControl::Stop, true);
        panel->controllerEnable(StatusAndControl::Stop, false);
        panel->controllerEnable(StatusAndControl::Minutes, false);
        break;
    case Measuring:
        panel->controllerEnable(StatusAndControl::Stop, true);
        break;
    case Done:
        showControl(panel, StatusAndControl::Stop, true);
        showControl(panel, StatusAndControl::Minutes, false);
        panel->controllerEnable(StatusAndControl::Stop, false);
        break;
    default:
        break;
    }
}

void HRVSession::stateChanged(State from, State to)
{
    OneSession::stateChanged(from, to);
    if (to == Calibrating && hrvGraph) {
        clock = new SessionClock(this);
        const QRect graph = hrvGraph->geometry();
        // The clock's top lies 130 pixels above the graph: 80 for its own height and 50 for the
        // gap.
        clock->setGeometry(graph.x(), graph.y() - 80 - 50, 80, 80);
        clock->show();
    }
}

void HRVSession::doSessionFinished()
{
    lengthMs = roundedLengthMs(record->beats);
    // A recording that is too short ends without a computed result. Done queues the finish, and
    // storeRecord() then has nothing it accepts.
    if (lengthMs < kShortestResultMs) {
        delete clock;
        clock = nullptr;
        repaint();
        enterState(Done);
        return;
    }
    OneSession::doSessionFinished();
}

void HRVSession::resizeEvent(QResizeEvent *event)
{
    if (band)
        band->resize(event->size());
    OneSession::resizeEvent(event);
}

// One-minute deep breathing ---------------------------------------------------

OneMinuteDeepSession::OneMinuteDeepSession(AssessmentView *assessmentView)
    : OneSession(assessmentView)
{
    setObjectName(QStringLiteral("OneMinuteDeepSession"));
}

OneMinuteDeepSession::~OneMinuteDeepSession() = default;

bool OneMinuteDeepSession::isSessionComplete(Merivo::ibi_t beat)
{
    OneSession::isSessionComplete(beat);
    // Both conditions are needed: more than 60 seconds of good beats, and a guide that has run
    // past its end. Once the guide is deleted the answer is false.
    return goodSeconds > 60 && waves && waves->progress > 1;
}

HrvRects OneMinuteDeepSession::hrvGraphRect()
{
    return graphRects(0.1);
}

// The graph hangs below the guide's white line, so the guide has to exist before postSetup()
// places the graphs.
double OneMinuteDeepSession::hrvGraphTop()
{
    return waves ? waves->yValues(Waves::WhiteLine) + 40 : 0;
}

void OneMinuteDeepSession::doRealIbi(int, int, Merivo::ibi_t)
{
    if (state == Reviewing || !waves)
        return;
    // Five counted beats start the guide from the beginning for a practice run in Preparing.
    // Artifact time goes back to zero together with the clock, as the guide's progress is worked
    // out from both.
    if (state == Calibrating && countedBeats >= 5) {
        waves->ballIndex = waves->paintedIndex = 0;
        waves->progress = 0;
        artifactSeconds = 0;
        if (warning)
            warning->restart();
        measurementClock.restart();
        enterState(Preparing);
    }
    // Measuring begins at a fixed place in the guide's pattern: past 7 percent, and when the dot
    // reached at the previous beat is a multiple of 11. If the guide had 200 dots, a progress of
    // 0.11 would give dot 22 and qualify.
    if (state == Preparing && waves->progressAtBeat > 0.07 &&
        int(waves->dotCount() * waves->progressAtBeat) % 11 == 0) {
        enterState(Measuring);
        measurementClock.restart();
        waves->ballIndex = waves->paintedIndex = 0;
        waves->progress = 0;
        // The practice run must not affect the measurement, so the range and tallies start afresh.
        // The extremes begin at 300 and 0 so that the first counted beat replaces both.
        maxBpm = 70;
        minBpm = 60;
        lowestBpm = 300;
        highestBpm = 0;
        goodSeconds = artifactSeconds = 0;
        lastGoodBeatMs = 0;
    }
    if ((state == Preparing || state == Measuring) && waves->progress <= 100) {
        waves->progressAtBeat = waves->progress;
        waves->repaint();
    }
}

void OneMinuteDeepSession::handleSessionTimer()
{
    if (!waves)
        return;
    const double t = measurementClock.elapsedSeconds();
    // The guide stands still once more than 1.2 seconds have passed since the last good beat.
    if (1000 * t - lastGoodBeatMs > 1200)
        return;
    // Artifact time is taken off, so the guide waits for time that does not count. At 33 seconds
    // with 3 seconds of artifacts the progress is 30 / 60 = 0.5, and the ball is at the middle
    // dot.
    waves->progress = (t - artifactSeconds) / 60;
    waves->ballIndex =
        qMin(waves->dotCount(), int(std::lround(waves->dotCount() * waves->progress)));
    // The timer ticks more often than the ball moves, so the guide is repainted only when the ball
    // reaches another dot.
    if (waves->ballIndex != waves->paintedIndex) {
        waves->paintedIndex = waves->ballIndex;
        waves->repaint();
    }
}

QString OneMinuteDeepSession::subtitle()
{
    return QStringLiteral("Measure your resilience during our paced breathing exercise");
}

QString OneMinuteDeepSession::instructions()
{
    return QStringLiteral("Breathe as deeply as you comfortably can<ul><li><small>Inhale when "
                          "the white ball rises<li>Exhale when the white ball drops</ul>");
}

void OneMinuteDeepSession::doIbiReady(Merivo::ErrorType, Merivo::SensorType)
{
    if (waves) {
        waves->progressAtBeat = 0;
        waves->repaint();
    }
}

QString OneMinuteDeepSession::picName()
{
    return QStringLiteral(":/kyronaQt/resources/Assessment/6_breath_blue_100");
}

QString OneMinuteDeepSession::smallPicName() const
{
    return QStringLiteral(":/kyronaQt/resources/Assessment/6_breath_blue_67");
}

bool OneMinuteDeepSession::setup()
{
    if (!OneSession::setup())
        return false;
    waves = new Waves(this);
    waves->setGeometry(rect());
    waves->show();
    postSetup();
    return true;
}

void OneMinuteDeepSession::on_Review()
{
    // The guide is not needed in the review. Methods that use it test for null, as resize events
    // can still arrive afterwards.
    OneSession::on_Review();
    delete waves;
    waves = nullptr;
}

void OneMinuteDeepSession::setButtons()
{
    OneSession::setButtons();
    StatusAndControl *panel = strip(view);
    if (!panel)
        return;
    if (state == Calibrating) {
        showControl(panel, StatusAndControl::Cancel, true);
        // This kind offers Cancel in place of Stop while recording. It stays disabled until
        // slotIbiReady() reports a usable sensor.
        panel->controllerEnable(StatusAndControl::Cancel, false);
        showControl(panel, StatusAndControl::Stop, false);
    } else if (state == Done) {
        showControl(panel, StatusAndControl::Cancel, false);
    }
}

// Drops the calibration and practice beats, which end at measurementStart: 75 beats with a start
// of 12 leave 63. A record of fewer than 20 beats is left whole.
void OneMinuteDeepSession::removeInitialIBIs()
{
    if (record->beats.size() >= 20)
        record->beats.remove(0, qMin(measurementStart, record->beats.size()));
}

void OneMinuteDeepSession::doSessionFinished()
{
    // The early beats go before the length is taken; otherwise they would help a short measurement
    // over the limit.
    removeInitialIBIs();
    lengthMs = roundedLengthMs(record->beats);
    if (lengthMs < kShortestResultMs) {
        enterState(Done);
        return;
    }
    OneSession::doSessionFinished();
}

// Makes the page fit without scrolling, giving up a little more at each step and stopping as soon
// as it fits. Each call starts from the uncut layout, so repeated resizes do not add up their
// cuts.
void OneMinuteDeepSession::fitToVisibleHeight()
{
    if (!waves)
        return;
    // The proportional layout first, with its room below the graphs. The
    // guide shows the area's height, whatever it painted last; its next
    // paint makes the dots again.
    const int visible = visibleHeight();
    waves->cachedWidth = -1;
    waves->cachedHeight = visible;
    waves->waterLineLimit = -1;
    hrvPlotCut = pulsePlotCut = 0;
    spareBelow = KyHiDPI(60);
    if (picture)
        picture->move(picturePlace);
    if (instructionText)
        instructionText->move(instructionPlace);
    if (lowestGraphBottom() + spareBelow < visible)
        return;
    // The room below the graphs is the first thing to shrink. Unscaled, with 700 visible and the
    // lowest graph ending at 660, a spare of 60 is too much, but 10 gives 660 + 10 - 700 + 1 =
    // -29, which fits.
    spareBelow = KyHiDPI(10);
    int over = lowestGraphBottom() + spareBelow - visible + 1;
    if (over <= 0)
        return;

    // Still too low: the picture and the instructions go up to the Back
    // button's row, and the water rises until its hills just clear them.
    const int top = KyHiDPI(5);
    int textBottom = 0;
    if (picture) {
        picture->move(picturePlace.x(), top);
        textBottom = picture->geometry().bottom();
    }
    if (instructionText) {
        instructionText->move(instructionPlace.x(), top);
        textBottom = qMax(textBottom, instructionText->geometry().bottom());
    }
    const double hills = 2 * double(KyHiDPI(30));
    const double lowest = textBottom + 1 + hills + double(KyHiDPI(5));
    const double line = waves->yValues(Waves::WaterLine);
    // The water line rises by the missing height, but not above the point where its hills would
    // touch the texts.
    waves->waterLineLimit = qMax(lowest, line - over);
    // This is measured again because the graphs hang from the guide's lines and have moved up with
    // them.
    over = lowestGraphBottom() + spareBelow - visible + 1;
    if (over <= 0)
        return;

    // The two plots give up the rest in proportion to their heights, each
    // keeping enough to be read.
    const int hrvPlot = hrvGraphRect().plot.height();
    const int pulsePlot = showPulse ? PulseGraph::kPlotHeight : 0;
    // If 40 pixels were missing and the plots were 100 and 60 high, the HRV plot would give up 40
    // * 100 / 160 = 25 and the pulse plot the other 15. With the pulse hidden, the HRV plot
    // carries the whole cut.
    const int hrvCut = int(std::lround(double(over) * hrvPlot / (hrvPlot + pulsePlot)));
    // The minimum heights come before a perfect fit: if both plots reach theirs, the page stays
    // taller than the visible area.
    hrvPlotCut = qMin(hrvCut, hrvPlot - int(KyHiDPI(30)));
    if (showPulse)
        pulsePlotCut = qMin(over - hrvPlotCut, pulsePlot - int(KyHiDPI(20)));
}

void OneMinuteDeepSession::resizeEvent(QResizeEvent *event)
{
    if (waves)
        waves->setGeometry(QRect(QPoint(0, 0), event->size()));
    OneSession::resizeEvent(event);
}

} // namespace KyAssess
